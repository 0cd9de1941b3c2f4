#include <string>

#include "cli/Command.h"
#include "comm/CertificateTrust.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "platform/TlsStream.h"

namespace {

// The SMTP server's settings that have no configuration field of their own
// to type: the certificate it must show from now on, as `server trust`
// pins a news server's.
int Smtp(cli::Context& context) {
  auto& args = context.args;
  if (args.size() != 2 || args[0] != "trust") return cli::Fail("usage: smtp trust SHA256|none");
  const bool forget = args[1] == "none";
  const std::string pin = forget ? std::string() : args[1];
  if (!forget && platform::NormalFingerprint(pin).empty())
    return cli::Fail("smtp trust: the fingerprint is the certificate's SHA-256 (64 hex digits)");
  std::string reason;
  core::Core core;
  if (!core.OpenConfiguration(reason)) return cli::Fail(reason);
  if (core.Config().Record().SmtpTlsMode == 0)
    return cli::Fail("smtp trust: the SMTP server does not use TLS (config set SmtpTlsMode 1 or 2)");
  if (!PinSmtpCertificate(core.Config(), pin)) return cli::Fail("cannot save CONFIGS.DAT");
  return 0;
}

cli::Registration reg("smtp",
                      "smtp trust SHA256|none  (the SMTP server's pinned certificate: only that one is accepted "
                      "from now on; none forgets it)",
                      Smtp, "quorvel-cli smtp trust AB:CD:...:EF");

}  // namespace
