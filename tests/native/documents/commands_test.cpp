// doc_extract and doc_pick as the page calls them: through the bridge tool,
// with their stream events, and stopped half-way by cancel.
#include <gtest/gtest.h>

#include <future>

#include "core/documents/messages.hpp"
#include "core/host/command_table.hpp"
#include "fixtures.hpp"
#include "support/answers.hpp"
#include "support/base64_text.hpp"
#include "support/bridge_process.hpp"
#include "support/pdf_maker.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

// Pages are numbered from 1 and have 40 lines each, which makes the extraction long enough to be
// stopped on its way.
std::vector<PdfPage> long_pdf(int pages) {
  std::vector<PdfPage> out;
  for (int i = 1; i <= pages; ++i) out.push_back(text_page(i, 40));
  return out;
}

TEST(DocumentCommands, ExtractAnswersTheTextAndCountsAndEndsItsStream) {
  BridgeProcess bridge;
  std::string docx = make_docx({{"Primera página"}, {"Segunda"}}, "Título");
  // The whole answer is compared, so an added or renamed member fails the test too. "bytes" is the
  // size of the decoded file, not of its base64 text.
  json answer = bridge.call("doc_extract",
                            {{"id", "d1"}, {"name", "carta.docx"}, {"bytes", to_base64(docx)}});
  // "Primera página" and "Segunda": 14 + 7 UTF-16 units; 21 / 3.5 = 6 tokens.
  EXPECT_EQ(ok_value(answer), json({{"bytes", docx.size()},
                                    {"counts", {{"chars", 21}, {"pages", 2}, {"tokens", 6}}},
                                    {"format", "docx"},
                                    {"name", "carta.docx"},
                                    {"pages", {"Primera página", "Segunda"}},
                                    {"title", "Título"},
                                    {"unit", "page"}}));
  std::vector<json> payloads = bridge.stream_payloads("d1");
  ASSERT_FALSE(payloads.empty());
  // The stream's last payload carries no data: the text travels in the answer, and this one just
  // marks the end.
  EXPECT_EQ(payloads.back(),
            json({{"id", "d1"}, {"data", nullptr}, {"done", true}, {"error", nullptr}}));
}

TEST(DocumentCommands, RefusalsReachTheAnswerAndTheLastPayload) {
  BridgeProcess bridge;
  struct Refusal {
    std::string bytes, error;
  };
  // The first file is a PDF whose single page is a scan without text. The second fails before any
  // document is read: in "no es base64!" the space, code 32, stands at offset 2.
  const std::vector<Refusal> table = {
      {to_base64(make_pdf({{{}, true}})), documents::kPdfScanned},
      {"no es base64!", "Invalid symbol 32, offset 2."},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].error);
    // A separate id per row keeps one refusal's payloads out of the next row's stream.
    std::string id = "d" + std::to_string(i);
    json answer =
        bridge.call("doc_extract", {{"id", id}, {"name", "x.pdf"}, {"bytes", table[i].bytes}});
    EXPECT_EQ(err_text(answer), table[i].error);
    EXPECT_EQ(bridge.wait_stream(id).back()["error"], table[i].error);
  }
}

TEST(DocumentCommands, PickReadsOnlyTheFileChosenInTheDialog) {
  TempDir dir;
  write_file(dir / "informe.pdf", make_pdf({text_page(1, 2)}));
  // Two dialogs: the first chooses the PDF, the second is cancelled.
  write_file(dir / "respuestas.json",
             json::array({(dir / "informe.pdf").string(), nullptr}).dump());
  BridgeProcess bridge({"--dialog-answers", (dir / "respuestas.json").string()});
  json chosen =
      ok_value(bridge.call("doc_pick", {{"id", "p1"}, {"title", "Adjunta un documento"}}));
  EXPECT_EQ(chosen["name"], "informe.pdf");
  EXPECT_EQ(chosen["counts"]["pages"], 1);
  EXPECT_NE(chosen["pages"][0].get<std::string>().find("Pagina 1 linea 2"), std::string::npos);
  // A path in the arguments is no way around the dialog: cancelled, nothing is read.
  json cancelled = bridge.call("doc_pick", {{"id", "p2"}, {"title", "x"}, {"path", "/etc/passwd"}});
  EXPECT_EQ(ok_value(cancelled), nullptr);
  // A cancelled dialog is no error, but its stream must still be closed for whoever listens to it.
  EXPECT_EQ(bridge.wait_stream("p2").back()["done"], true);
}

// Calls the registry directly instead of the bridge, so the test holds the CancelRegistry and can
// cancel while the extraction is under way.
TEST(DocumentCommands, CancelStopsALongExtractionWithProgressSent) {
  Registry registry = build_registry();
  CancelRegistry cancels;
  RecordingSink sink;
  Environment env;
  Context context{cancels, sink, env};
  std::string pdf = make_pdf(long_pdf(300));
  // Turns the callback into something the test can wait for.
  std::promise<Outcome> done;
  registry.dispatch("doc_extract",
                    {{"id", "largo"}, {"name", "largo.pdf"}, {"bytes", to_base64(pdf)}}, context,
                    [&](Outcome outcome) { done.set_value(outcome); });
  // Waits for the first payload, so the cancel hits an extraction that has begun rather than one
  // still to start.
  ASSERT_TRUE(sink.wait_count("largo", 1));
  cancels.cancel("largo");
  // Blocks until the command has answered; the progress is read after that.
  Outcome outcome = done.get_future().get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, documents::kCancelled);
  std::vector<json> progress = sink.data_of("largo");
  // front() and back() on an empty vector would be undefined, hence the ASSERT.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), json({{"completed", 0}, {"total", 300}}));
  // The last count reported stays below 300, so the work stopped before the final page instead of
  // finishing and then answering "cancelled".
  EXPECT_LT(progress.back()["completed"].get<int>(), 300);
  EXPECT_EQ(sink.payloads().back()["error"], documents::kCancelled);
}

}  // namespace
}  // namespace tovira::test
