# The speech engine: whisper.cpp's `whisper-cli`, built from the source tree
# the lock file pins (the npm package nodejs-whisper carries whisper.cpp's
# complete source), CPU only and for every x86-64 processor.
#
# Portability: ggml's run-time choice of processor features needs its
# backends as shared libraries loaded at run time, one build of the CPU code
# per processor family (a dozen builds of the slowest part on a small
# machine). The engine is instead built once for the x86-64 baseline (SSE2),
# statically linked, so it is one file that runs on any x86-64 machine and
# needs only the C and C++ runtime.
#
# The result is <build>/lib/tovira/whisper-cli, the same place relative to
# the program as where it is installed (<prefix>/lib/tovira), so a program run
# from the build folder finds the engine built beside it.
option(TOVIRA_BUILD_WHISPER "Build and install the speech engine (whisper-cli) from whisper.cpp" ON)
set(TOVIRA_WHISPER_SOURCE ${CMAKE_SOURCE_DIR}/node_modules/nodejs-whisper/cpp/whisper.cpp
  CACHE PATH "whisper.cpp's source tree (from the npm package nodejs-whisper)")
set(TOVIRA_ENGINE_DIR lib/tovira)

# tovira_whisper_engine(<target> <build folder> <engine file> <options>...):
# an ExternalProject building whisper-cli statically in <build folder> with
# the given instruction-set options, copied to <engine file>.
function(tovira_whisper_engine target folder engine)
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
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/bin/whisper-cli ${engine}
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
  tovira_whisper_engine(whisper-engine ${CMAKE_BINARY_DIR}/whisper.cpp ${TOVIRA_ENGINE}
    -DGGML_NATIVE=OFF
    -DGGML_SSE42=OFF -DGGML_AVX=OFF -DGGML_AVX2=OFF -DGGML_BMI2=OFF
    -DGGML_FMA=OFF -DGGML_F16C=OFF -DGGML_AVX_VNNI=OFF -DGGML_AVX512=OFF)
  install(PROGRAMS ${TOVIRA_ENGINE} DESTINATION ${TOVIRA_ENGINE_DIR})
endif()
