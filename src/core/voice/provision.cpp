/*
 * Gets the speech folder ready for transcription: it looks for an engine, downloads and unpacks
 * one if none turns up and an address is set, then downloads the model if its file is absent. A
 * step that fails throws and ends the run, and a repeated call takes up only what is still absent.
 * Both downloads go through one helper that ties together the expected digest, the cancel flag and
 * the progress events.
 */
#include "core/voice/provision.hpp"

#include "core/host/command_error.hpp"
#include "core/voice/download.hpp"
#include "core/voice/engine_archive.hpp"
#include "core/voice/engine_search.hpp"
#include "core/voice/speech_folder.hpp"
#include "platform/os_error.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArchiveName = "motor.zip";
constexpr const char* kUnpackFailed = "No pude descomprimir el motor de voz";
constexpr const char* kInstallEngine =
    "Falta el motor de voz: instala whisper.cpp para que su programa whisper-cli esté en el PATH "
    "o dentro de la carpeta voz/bin de los datos";
constexpr const char* kEngineUnchecked =
    "No descargo el motor de voz: su dirección no tiene una suma SHA-256 con la que comprobarlo";

void create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CommandError(os_error_text(ec));
}

void fetch(const std::string& url, const fs::path& destination, const std::string& sha256,
           const std::string& id, const CancelFlag& cancel, Context& context) {
  Download download;
  download.url = url;
  download.destination = destination;
  download.expected_sha256 = sha256;
  // Only the raw pointer is handed over, so the caller's CancelFlag has to stay alive until the
  // download ends.
  download.cancel = cancel.get();
  download.on_progress = [&](std::uint64_t completed, std::uint64_t total) {
    emit_progress(context.events, id,
                  json{{"completed", completed}, {"total", total}, {"file", url}});
  };
  download_verified(download);
}

// A zip made on Windows carries no execute bit; the engine needs one here.
void make_runnable(const fs::path& program) {
  std::error_code ec;
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

void install_engine(const fs::path& folder, const std::string& id, const CancelFlag& cancel,
                    Context& context) {
  auto sha256 = expected_sha256(context.env, kArchiveName);
  // The digest is demanded before anything is fetched, because what the archive holds is going to
  // be executed.
  if (!sha256) throw CommandError(kEngineUnchecked);
  fs::path archive = folder / kArchiveName;
  fetch(context.env.whisper_engine_url, archive, *sha256, id, cancel, context);
  fs::path bin = folder / "bin";
  create_folder(bin);
  bool unpacked = unpack_archive(archive, bin);
  std::error_code ignored;
  // The archive goes whether or not it unpacked, and failing to delete it does not undo a good
  // install.
  fs::remove(archive, ignored);
  // A failed unpack skips the search, so an engine file from a half-written tree does not count as
  // success.
  auto engine = unpacked ? find_engine_below(bin) : std::nullopt;
  if (!engine) throw CommandError(kUnpackFailed);
  make_runnable(*engine);
}

void install_model(const fs::path& folder, const std::string& model, const std::string& id,
                   const CancelFlag& cancel, Context& context) {
  std::string file = model_file_name(model);
  fs::path destination = folder / file;
  // Presence alone decides: an existing file is kept without being hashed again.
  if (present_as_file(destination)) return;
  auto sha256 = expected_sha256(context.env, file);
  // The name is appended as is, so whisper_model_url must end in its own separator: "base" asks
  // for that prefix plus "ggml-base.bin".
  fetch(context.env.whisper_model_url + file, destination, sha256.value_or(""), id, cancel,
        context);
}

}  // namespace

void provision_speech(const std::string& id, const std::string& model, const CancelFlag& cancel,
                      Context& context) {
  fs::path folder = speech_dir(context.env);
  create_folder(folder);
  bool engine_missing = !locate_engine(folder, context.env.program_dir).has_value();
  // With no address to fetch the engine from, the model is still worth
  // having; the user is told to install the engine afterwards.
  if (engine_missing && !context.env.whisper_engine_url.empty()) {
    install_engine(folder, id, cancel, context);
    // install_engine throws on failure, so the engine is in place here; a failure there also keeps
    // the model from being fetched.
    engine_missing = false;
  }
  install_model(folder, model, id, cancel, context);
  if (engine_missing) throw CommandError(kInstallEngine);
}

}  // namespace tovira
