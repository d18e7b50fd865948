// The scripted server speaking SMTP's untagged lines (see scripted_server.h).
#pragma once

#include "scripted_server.h"

namespace quibel::testing {

class FakeSmtpServer : public ScriptedServer {
public:
    explicit FakeSmtpServer(std::vector<std::string> script) : ScriptedServer(std::move(script), Tags::none) {}
};

}  // namespace quibel::testing
