"""A real SMTP submission server on loopback for the tests.

Five listeners on free ports, all requiring AUTH (PLAIN or LOGIN) with one
user name and password: STARTTLS (required before anything else), implicit
TLS, plain, SMALL (plain, announcing SIZE 65536) and SEVENBIT (plain, without
8BITMIME, refusing a BODY= parameter). Every accepted message
is saved into the spool folder as NNNN.eml (the bytes after DATA, dot-stuffing
undone) and NNNN.json (the envelope and the account that sent it). Recipients
whose local part is "refused" get 550. Each connection's commands (verb and
argument, AUTH without its argument) go to commands/NNNN.log, one a line.
Exits when its parent process is gone.
"""

import argparse
import asyncio
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class LoggingSMTP(SMTP):
    """Writes each command the client gives, in order, so tests can show what was never sent."""

    count = 0

    def connection_made(self, transport):
        LoggingSMTP.count += 1
        self._command_log = os.path.join(self.event_handler.folder, "commands", f"{LoggingSMTP.count:04d}.log")
        super().connection_made(transport)

    def _log(self, line):
        with open(self._command_log, "a") as out:
            out.write(line + "\n")

    async def smtp_EHLO(self, arg):
        self._log("EHLO " + (arg or ""))
        await super().smtp_EHLO(arg)

    async def smtp_MAIL(self, arg):
        self._log("MAIL " + (arg or ""))
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        self._log("RCPT " + (arg or ""))
        await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        self._log("DATA")
        await super().smtp_DATA(arg)

    async def smtp_RSET(self, arg):
        self._log("RSET")
        await super().smtp_RSET(arg)

    async def smtp_QUIT(self, arg):
        self._log("QUIT")
        await super().smtp_QUIT(arg)


class Spool:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].lower() == "refused":
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.folder, f"{self.count:04d}")
        with open(stem + ".eml.part", "wb") as out:
            out.write(envelope.original_content)
        os.rename(stem + ".eml.part", stem + ".eml")
        record = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "user": session.auth_data.login.decode() if session.auth_data else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
        }
        with open(stem + ".json.part", "w") as out:
            json.dump(record, out)
        os.rename(stem + ".json.part", stem + ".json")
        return "250 Message accepted for delivery"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if mechanism not in ("PLAIN", "LOGIN") or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return authenticate


async def serve(args):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    spool = Spool(args.spool)
    authenticator = make_authenticator(args.user, args.password)
    loop = asyncio.get_running_loop()

    os.makedirs(os.path.join(args.spool, "commands"), exist_ok=True)

    def factory(size_limit=64 * 1024 * 1024, **options):
        return lambda: LoggingSMTP(spool, hostname="localhost", auth_required=True,
                                   authenticator=authenticator, enable_SMTPUTF8=True,
                                   data_size_limit=size_limit, loop=loop, **options)

    listeners = {
        "STARTTLS": await loop.create_server(
            factory(tls_context=context, require_starttls=True), "127.0.0.1", 0),
        # aiosmtpd only knows TLS it started itself; on this port every byte is already TLS.
        "TLS": await loop.create_server(factory(auth_require_tls=False), "127.0.0.1", 0, ssl=context),
        "PLAIN": await loop.create_server(factory(auth_require_tls=False), "127.0.0.1", 0),
        "SMALL": await loop.create_server(
            factory(size_limit=65536, auth_require_tls=False), "127.0.0.1", 0),
        # decode_data leaves 8BITMIME out of EHLO and makes BODY= an unknown MAIL parameter.
        "SEVENBIT": await loop.create_server(
            factory(decode_data=True, auth_require_tls=False), "127.0.0.1", 0),
    }
    with open(args.ports_file + ".part", "w") as out:
        for name, listener in listeners.items():
            out.write(f"{name}={listener.sockets[0].getsockname()[1]}\n")
    os.rename(args.ports_file + ".part", args.ports_file)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    while not stop.is_set():
        if os.getppid() != args.parent:
            break
        try:
            await asyncio.wait_for(stop.wait(), timeout=1)
        except asyncio.TimeoutError:
            pass
    for listener in listeners.values():
        listener.close()


def main():
    parser = argparse.ArgumentParser()
    for name in ("spool", "ports-file", "cert", "key", "user", "password"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--parent", type=int, required=True)
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
