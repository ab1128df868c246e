#pragma once
#include <deque>
#include <memory>
#include <mutex>

#include "bridge/line_output.hpp"
#include "core/host/desktop_services.hpp"

namespace tovira::bridge {

// Instead of starting an outside program, tell the reader what would open.
class ReportingOpener : public Opener {
 public:
  explicit ReportingOpener(LineOutput& out) : out_(out) {}
  void open_url(const std::string& url) override { report("url", url); }
  void open_path(const std::filesystem::path& path) override { report("path", path.string()); }

 private:
  void report(const char* what, const std::string& target) {
    out_.emit("opened", json{{"what", what}, {"target", target}});
  }
  LineOutput& out_;
};

// Dialogs answered from a prepared list, one answer per dialog in order; a
// null answer, or running out of answers, is a cancelled dialog.
class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(std::deque<json> answers) : answers_(std::move(answers)) {}
  std::optional<std::string> pick_file(const std::string&,
                                       const std::vector<std::string>&) override {
    return next();
  }
  std::optional<std::string> pick_folder(const std::string&) override { return next(); }
  std::optional<std::string> save_file(const std::string&) override { return next(); }

 private:
  std::optional<std::string> next() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return std::nullopt;
    json answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer.is_string()) return std::nullopt;
    return answer.get<std::string>();
  }
  std::mutex mutex_;
  std::deque<json> answers_;
};

}  // namespace tovira::bridge
