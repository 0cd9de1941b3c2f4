#pragma once
#include <string>
#include <vector>

// The two services the panic report needs from the status keeper, which
// installs itself here when it is created.
class DiagnosticsSink {
public:
  virtual ~DiagnosticsSink() = default;
  virtual void AppendLogLine(const std::string& line) = 0;
  // Writes a dump of the given kind ("PAN", ...) and returns its path.
  virtual std::string WriteDump(const std::string& kind, const std::vector<std::string>& lines) = 0;
};

void SetDiagnosticsSink(DiagnosticsSink* sink);
DiagnosticsSink* GetDiagnosticsSink();  // null when no status keeper exists
