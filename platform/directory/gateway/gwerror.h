// A failure outside LDAP: the gateway reports it as an errorResponse of
// this type ("malformedRequest", "couldNotConnect", ...).
#pragma once

#include <string>

struct XGatewayError {
  std::string kind;
  std::string message;
};

[[noreturn]] inline void GatewayFail(const char* kind, const std::string& message) {
  throw XGatewayError{kind, message};
}
