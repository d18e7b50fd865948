// The user's sentence for a failure of the SMTP client: the client's own
// sentences pass as they stand (a keyword match would misread them), every
// other description goes through friendly_smtp_error.
#pragma once

#include "platform/base/result.h"
#include "smtp_service/client/smtp_client.h"
#include "smtp_service/friendly_error.h"

namespace quibel::smtp {

inline ErrorText failure_sentence(const ErrorText& failure) {
    if (Client::is_own_sentence(failure)) return failure;
    return friendly_smtp_error(failure.text);
}

}  // namespace quibel::smtp
