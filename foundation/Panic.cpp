/*
 * Reports an internal failure through a log line, a dump and a message box, then ends the process
 * or lets it go on. Panic builds three text lines, passes them to the diagnostics sink if one is
 * set, and only then shows the box, so logging comes before the process can end here. A fatal
 * panic ends it whatever the answer; a warning does so only on Abort.
 */
#include "foundation/Panic.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Diagnostics.h"
#include "platform/UiHost.h"

namespace {

bool reportInProgress = false;

std::string BareModuleName(const char* module) {
  std::string name = module ? module : "";
  std::size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string ParameterLine(int count, const std::int32_t (&p)[7]) {
  if (count <= 0) return "Parms: none";
  if (count > 7) count = 7;
  std::string line = "Parms:";
  for (int i = 0; i < count; ++i) {
    char hex[16];
    // Going through 32 unsigned bits keeps a negative value at eight digits where long is wider:
    // -1 prints as FFFFFFFF.
    std::snprintf(hex, sizeof hex, " %08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(p[i])));
    line += hex;
  }
  return line;
}

// Ends the process at once: no destructor, no atexit handler, no save.
[[noreturn]] void Terminate() {
  std::fflush(stderr);
  std::_Exit(kPanicExitStatus);
}

}  // namespace

int Panic(const char* module, int line, int severity, int code, int count, std::int32_t p1,
          std::int32_t p2, std::int32_t p3, std::int32_t p4, std::int32_t p5, std::int32_t p6,
          std::int32_t p7) {
  // A panic raised by the sink or the message box during a report returns 0 at once instead of
  // recursing.
  if (reportInProgress) return 0;
  reportInProgress = true;

  const bool fatal = severity != PanicWarning;
  const std::string name = BareModuleName(module);
  char text[256];
  // The code is shown in two parts: 90001 appears as "9 1".
  std::snprintf(text, sizeof text, "%s PANIC %d %d", fatal ? "Fatal" : "Warning", code / 10000,
                code % 10000);
  const std::string first = text;
  std::snprintf(text, sizeof text, "File %s  Line %d", name.c_str(), line);
  const std::string second = text;
  const std::string third = ParameterLine(count, {p1, p2, p3, p4, p5, p6, p7});

  std::string dumpPath = "<no dump>";
  if (DiagnosticsSink* sink = GetDiagnosticsSink()) {
    sink->AppendLogLine(first + " - " + second + " - " + third);
    dumpPath = sink->WriteDump("PAN", {first, second, third});
  }

  const std::string& app = platform::AppTitle();
  std::string box(app.size() + name.size() + first.size() + third.size() + dumpPath.size() + 64, '\0');
  int n = std::snprintf(box.data(), box.size(), "%s: File %s, Line %d\n%s\n%s\nDump is in %s",
                        app.c_str(), name.c_str(), line, first.c_str(), third.c_str(),
                        dumpPath.c_str());
  // Cuts off the zero bytes left over from the generously sized buffer.
  box.resize(n > 0 ? static_cast<std::size_t>(n) : 0);

  platform::MessageBoxRequest request;
  request.text = box;
  request.caption = app;
  request.icon = platform::Icon::Error;
  if (fatal) {
    request.buttons = platform::Buttons::Ok;
  } else {
    request.buttons = platform::Buttons::AbortRetryIgnore;
    request.defaultAnswer = platform::IdIgnore;
  }
  const int answer = platform::Ui().MessageBox(request);
  if (fatal || answer == platform::IdAbort) Terminate();

  reportInProgress = false;
  // Any answer but Retry counts as Ignore here, since Abort has already ended the process.
  return answer == platform::IdRetry ? platform::IdRetry : platform::IdIgnore;
}
