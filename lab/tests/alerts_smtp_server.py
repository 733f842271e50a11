#!/usr/bin/python3
# A real SMTP server on loopback for the alerts' tests: Debian's aiosmtpd,
# STARTTLS required, a login required, each message appended to a file as
# one JSON line. Prints its port when it is ready, runs until its stdin closes.
import json
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

cert, key, out, user, password = sys.argv[1:6]


class Keep:
    async def handle_DATA(self, server, session, envelope):
        with open(out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                "data": envelope.content.decode("utf-8", "replace"),
                                "login": bool(session.authenticated)}) + "\n")
        return "250 Message accepted"


def check(server, session, envelope, mechanism, data):
    ok = (isinstance(data, LoginPassword) and data.login.decode() == user
          and data.password.decode() == password)
    return AuthResult(success=ok)


probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
controller = Controller(Keep(), hostname="127.0.0.1", port=port, tls_context=context,
                        require_starttls=True, authenticator=check, auth_required=True)
controller.start()
print(port, flush=True)
sys.stdin.read()
controller.stop()
