/*
 * Turns each request line on the instance's local socket into a call to the connection control and
 * sends its number back as text, or "0" without a control.
 */
#include "comm/DialerLink.h"

#include "comm/ConnectionControl.h"

std::string DialerLink::SocketName(unsigned instance) {
  return platform::RuntimeSocketPath("Quorvel-" + std::to_string(instance) + "-dialer", ".");
}

bool DialerLink::Open(unsigned instance) {
  return listener.Listen(SocketName(instance), [](const std::string& request) -> std::string {
    ConnectionControl* control = TheConnectionControl();
    return control ? std::to_string(control->DialerRequest(request)) : "0";
  });
}
