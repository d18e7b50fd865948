"""Reads a received message's attachment (the mixed part's last part) with
Python's email package, as a strict and an everyday reader would, and prints
one JSON object: its type, transfer encoding, file name and bytes (Base64),
for each of the strict and default policies, with the defects found."""

import base64
import email
import email.policy
import json
import sys


def attachment(data, policy):
    message = email.message_from_bytes(data, policy=policy)
    defects = [type(d).__name__ for part in message.walk() for d in part.defects]
    part = message.get_payload()[-1]
    if part.get_content_type() == "message/rfc822":
        inner = part.get_payload(0)
        body = inner.as_bytes(policy=inner.policy.clone(linesep="\r\n"))
    else:
        body = part.get_payload(decode=True)
    return {
        "type": part.get_content_type(),
        "encoding": part.get("Content-Transfer-Encoding", ""),
        "filename": part.get_filename() or "",
        "bytes": base64.b64encode(body).decode(),
        "defects": defects,
    }


def main():
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    result = {}
    for name, policy in (("strict", email.policy.strict), ("default", email.policy.default)):
        try:
            result[name] = attachment(data, policy)
        except Exception as error:  # the strict policy raises on the first defect
            result[name] = {"error": f"{type(error).__name__}: {error}"}
    json.dump(result, sys.stdout)


main()
