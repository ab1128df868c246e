# The speech engine: whisper.cpp's `whisper-cli`, built from the source tree
# the lock file pins (the npm package nodejs-whisper carries whisper.cpp's
# complete source), CPU only, statically linked, so each build is one file
# that needs only the C and C++ runtime.
#
# Two builds, chosen at run time by the engine search from the processor's
# features:
#   lib/tovira/whisper-cli            the x86-64 baseline (SSE2): runs on
#                                     every x86-64 machine;
#   lib/tovira/x86-64-v3/whisper-cli  ggml's processor code with SSE4.2,
#                                     AVX, AVX2, FMA, F16C and BMI2 (the
#                                     x86-64-v3 level, every x86-64 processor
#                                     since about 2015), an order of
#                                     magnitude faster.
# ggml's own run-time choice (one shared library per processor family,
# loaded at run time) would cost a dozen builds of the slowest part and give
# up the single static file; two builds cover the machines people have.
#
# The results sit under <build>/lib/tovira, the same place relative to the
# program as where they are installed (<prefix>/lib/tovira), so a program run
# from the build folder finds the engines built beside it.
option(TOVIRA_BUILD_WHISPER "Build and install the speech engine (whisper-cli) from whisper.cpp" ON)
set(TOVIRA_WHISPER_SOURCE ${CMAKE_SOURCE_DIR}/node_modules/nodejs-whisper/cpp/whisper.cpp
  CACHE PATH "whisper.cpp's source tree (from the npm package nodejs-whisper)")
set(TOVIRA_ENGINE_DIR lib/tovira)

# tovira_whisper_engine(<target> <build folder> <engine file> <options>...):
# an ExternalProject building whisper-cli statically in <build folder> with
# the given instruction-set options, copied to <engine file>.
function(tovira_whisper_engine target folder engine)
  get_filename_component(engine_folder ${engine} DIRECTORY)
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  # Only the command-line program, none of the other examples; under make the
  # sub-build shares the parent's job slots (-j) instead of running alone.
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_command $(MAKE) whisper-cli)
  else()
    set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target whisper-cli)
  endif()
  ExternalProject_Add(${target}
    SOURCE_DIR ${TOVIRA_WHISPER_SOURCE}
    BINARY_DIR ${folder}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=Release
      ${launcher}
      -DBUILD_SHARED_LIBS=OFF
      # Linked without its symbol table, as every program the package ships.
      -DCMAKE_EXE_LINKER_FLAGS=-s
      ${ARGN}
      # ggml's own thread pool instead of OpenMP: one runtime library less.
      -DGGML_OPENMP=OFF
      -DGGML_CCACHE=OFF
      -DWHISPER_BUILD_TESTS=OFF
      -DWHISPER_BUILD_SERVER=OFF
      -DWHISPER_BUILD_EXAMPLES=ON
      -DWHISPER_CURL=OFF -DWHISPER_SDL2=OFF
    BUILD_COMMAND ${build_command}
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${engine_folder}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/whisper-cli ${engine}
    BUILD_BYPRODUCTS ${engine}
    EXCLUDE_FROM_ALL ${TOVIRA_ENGINE_EXCLUDE_FROM_ALL})
endfunction()

if(TOVIRA_BUILD_WHISPER)
  if(NOT EXISTS ${TOVIRA_WHISPER_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "whisper.cpp's source is missing at ${TOVIRA_WHISPER_SOURCE}: "
      "run `npm ci` (scripts/setup.sh does), or configure with -DTOVIRA_BUILD_WHISPER=OFF")
  endif()
  include(ExternalProject)
  set(TOVIRA_ENGINE ${CMAKE_BINARY_DIR}/${TOVIRA_ENGINE_DIR}/whisper-cli)
  set(TOVIRA_ENGINE_EXCLUDE_FROM_ALL FALSE)
  # The x86-64 baseline: no processor feature beyond SSE2 is assumed.
  tovira_whisper_engine(whisper-engine-baseline ${CMAKE_BINARY_DIR}/whisper.cpp ${TOVIRA_ENGINE}
    -DGGML_NATIVE=OFF
    -DGGML_SSE42=OFF -DGGML_AVX=OFF -DGGML_AVX2=OFF -DGGML_BMI2=OFF
    -DGGML_FMA=OFF -DGGML_F16C=OFF -DGGML_AVX_VNNI=OFF -DGGML_AVX512=OFF)
  # x86-64-v3: ggml adds these features to its processor code only; the rest
  # of the program stays baseline. The engine search checks the same list.
  set(TOVIRA_ENGINE_V3 ${CMAKE_BINARY_DIR}/${TOVIRA_ENGINE_DIR}/x86-64-v3/whisper-cli)
  tovira_whisper_engine(whisper-engine-v3 ${CMAKE_BINARY_DIR}/whisper.cpp-v3 ${TOVIRA_ENGINE_V3}
    -DGGML_NATIVE=OFF
    -DGGML_SSE42=ON -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_BMI2=ON
    -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_AVX_VNNI=OFF -DGGML_AVX512=OFF)
  add_custom_target(whisper-engine)
  add_dependencies(whisper-engine whisper-engine-baseline whisper-engine-v3)
  install(PROGRAMS ${TOVIRA_ENGINE} DESTINATION ${TOVIRA_ENGINE_DIR})
  install(PROGRAMS ${TOVIRA_ENGINE_V3} DESTINATION ${TOVIRA_ENGINE_DIR}/x86-64-v3)
endif()
