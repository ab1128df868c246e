/*
 * Adds commands through which a test page can report to the test and drive the host. Each handler
 * takes its arguments by name and returns JSON, which is null where there is nothing to tell.
 * Results leave by two ways: lines on standard output for the process that started the app, and
 * return values or events for the page.
 */
#include "probe_commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/host/command_error.hpp"

namespace tovira::probe {
namespace {

void print_line(const std::string& line) {
  // Standard output is block-buffered when it goes to a pipe, so without the flush a waiting test
  // would see the line late or not until exit.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

json mark(const Args& args, Context&) {
  print_line("MARK " + args.text("who"));
  return nullptr;
}

json report(const Args& args, Context&) {
  print_line("REPORT " + to_compact(args.value("report")));
  return nullptr;
}

// count progress payloads with data 0..count-1, then the last one.
json burst(const Args& args, Context& context) {
  // With count 3 the page gets 0, 1, 2, the closing event and then 3 as the answer; with count 0
  // only the closing event and 0.
  std::string id = args.text("id");
  std::uint32_t count = args.u32("count");
  for (std::uint32_t i = 0; i < count; ++i) emit_progress(context.events, id, i);
  emit_last(context.events, id, std::optional<std::string>{});
  return count;
}

json fail(const Args&, Context&) {
  // Leaves by exception, so that the host's path from a thrown CommandError to the page gets
  // exercised.
  throw CommandError("falla de prueba");
}

json open_url(const Args& args, Context& context) {
  context.env.opener->open_url(args.text("url"));
  return nullptr;
}

json open_path(const Args& args, Context& context) {
  context.env.opener->open_path(args.text("path"));
  return nullptr;
}

json pick_file(const Args& args, Context& context) {
  // No choice reaches the page as null, which keeps it apart from a chosen path.
  auto chosen = context.env.dialogs->pick_file(args.text("title"), args.texts("ext"));
  return chosen ? json(*chosen) : json(nullptr);
}

// Only the test's own variables.
json setting(const Args& args, Context&) {
  // The fixed prefix goes in front of whatever the page asks for: "MODE" reads TOVIRA_PROBE_MODE.
  // An unset variable gives null, an empty one an empty text.
  std::string name = "TOVIRA_PROBE_" + args.text("name");
  const char* value = std::getenv(name.c_str());
  return value ? json(value) : json(nullptr);
}

}  // namespace

// The names registered here are what the page calls, so a rename must be made in the test page
// too. The run mode is chosen per command: burst and fail run as tasks, so their events and error
// come from there.
void add_probe_commands(Registry& registry) {
  registry.add("probe_mark", RunMode::kInline, mark);
  registry.add("probe_report", RunMode::kInline, report);
  registry.add("probe_burst", RunMode::kTask, burst);
  registry.add("probe_fail", RunMode::kTask, fail);
  registry.add("probe_open_url", RunMode::kInline, open_url);
  registry.add("probe_open_path", RunMode::kInline, open_path);
  registry.add("probe_setting", RunMode::kInline, setting);
  registry.add("probe_pick_file", RunMode::kLong, pick_file);
}

}  // namespace tovira::probe
