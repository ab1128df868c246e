/*
 * Registers the voice commands and adapts their arguments to the functions that do the work. The
 * status query is registered inline, while fetching and transcribing use the long mode. A fetch
 * runs under an id in the cancel registry, through which it can be stopped while provision_speech
 * works.
 */
#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/voice/engine_search.hpp"
#include "core/voice/provision.hpp"
#include "core/voice/speech_folder.hpp"
#include "core/voice/transcribe.hpp"

namespace tovira {
namespace {

json whisper_status(const Args&, Context& context) {
  std::filesystem::path folder = speech_dir(context.env);
  return json{{"engine", locate_engine(folder, context.env.program_dir).has_value()},
              {"base", present_as_file(folder / model_file_name("base"))},
              {"small", present_as_file(folder / model_file_name("small"))}};
}

// Exactly one last payload, then the id leaves the registry, whatever happened.
json whisper_get(const Args& args, Context& context) {
  std::string id = args.text("id");
  std::string model = args.text("model");
  // Comes before register_id, so an exception here leaves no id registered and sends no payload.
  check_model_name(model);
  CancelFlag cancel = context.cancels.register_id(id);
  std::optional<Failure> failure;
  try {
    provision_speech(id, model, cancel, context);
  } catch (const CommandError& e) {
    failure = Failure{e.what(), e.kind()};
  } catch (const std::exception& e) {
    // Exceptions other than CommandError carry no kind, so it stays empty.
    failure = Failure{e.what(), {}};
  }
  emit_last(context.events, id, failure);
  context.cancels.remove(id);
  // Thrown only after the payload and the removal, so the caller also sees the failure without
  // skipping either.
  if (failure) throw CommandError(*failure);
  return nullptr;
}

json transcribe_command(const Args& args, Context& context) {
  return transcribe(context.env, args.text("wav"), args.text("model"), args.text("lang"));
}

}  // namespace

void register_voice_commands(Registry& registry) {
  registry.add("whisper_status", RunMode::kInline, whisper_status);
  registry.add("whisper_get", RunMode::kLong, whisper_get);
  registry.add("transcribe", RunMode::kLong, transcribe_command);
}

}  // namespace tovira
