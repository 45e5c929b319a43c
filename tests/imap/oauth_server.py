#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A small OAuth2 provider for the tests, on 127.0.0.1: the authorization endpoint (code with
PKCE S256, sent back to a loopback redirect at once, as if the user had signed in), the token
endpoint (authorization_code and refresh_token grants), token introspection (RFC 7662) for
Dovecot's oauth2 password database, and two test-only addresses: /admin/revoke revokes every
token, /admin/log lists the token requests it took.

    oauth_server.py DIR CLIENT_ID USER LIFETIME_SECONDS [rotate]

writes its port to DIR/port once it listens; runs until killed. With rotate, each refresh gives a
new refresh token and the old one stops working, as some providers do."""

import base64
import hashlib
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

directory, client_id, user, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rotate = len(sys.argv) > 5 and sys.argv[5] == "rotate"
lock = threading.Lock()
codes = {}      # code -> (challenge, redirect_uri)
refresh = {}    # refresh token -> True while valid
access = {}     # access token -> expiry time
log = []        # grant types of the token requests taken, with their answers


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


def new_access():
    token = "at-" + secrets.token_urlsafe(16)
    access[token] = time.time() + lifetime
    return token


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        data = json.dumps(body).encode() if not isinstance(body, bytes) else body
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def form(self):
        length = int(self.headers.get("Content-Length", "0"))
        return {k: v[0] for k, v in urllib.parse.parse_qs(self.rfile.read(length).decode()).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        if url.path == "/admin/log":
            with lock:
                return self.reply(200, log)
        if url.path != "/authorize":
            return self.reply(404, {"error": "not_found"})
        redirect = query.get("redirect_uri", "")
        # Never sent back to an address that is not the loopback, nor for an unknown client.
        if query.get("client_id") != client_id or not redirect.startswith("http://127.0.0.1:"):
            return self.reply(400, {"error": "unauthorized_client"})
        if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256" \
                or not query.get("code_challenge") or not query.get("state"):
            return self.reply(400, {"error": "invalid_request"})
        code = "code-" + secrets.token_urlsafe(12)
        with lock:
            codes[code] = (query["code_challenge"], redirect)
        target = redirect + "?" + urllib.parse.urlencode({"code": code, "state": query["state"]})
        self.reply(302, b"", [("Location", target)])

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        form = self.form()
        with lock:
            if url.path == "/admin/revoke":
                refresh.clear()
                access.clear()
                return self.reply(200, {})
            if url.path == "/introspect":
                expiry = access.get(form.get("token", ""))
                if expiry is None or expiry < time.time():
                    return self.reply(200, {"active": False})
                return self.reply(200, {"active": True, "username": user, "exp": int(expiry)})
            if url.path != "/token":
                return self.reply(404, {"error": "not_found"})
            status, body = self.token(form)
            log.append({"grant_type": form.get("grant_type"), "status": status})
            self.reply(status, body)

    def token(self, form):
        if form.get("client_id") != client_id:
            return 401, {"error": "invalid_client", "error_description": "unknown client"}
        grant = form.get("grant_type")
        if grant == "authorization_code":
            known = codes.pop(form.get("code", ""), None)
            if known is None or known[1] != form.get("redirect_uri") \
                    or challenge_of(form.get("code_verifier", "")) != known[0]:
                return 400, {"error": "invalid_grant", "error_description": "code or verifier wrong"}
            token = "rt-" + secrets.token_urlsafe(16)
            refresh[token] = True
            return 200, {"access_token": new_access(), "token_type": "Bearer", "expires_in": lifetime,
                         "refresh_token": token}
        if grant == "refresh_token":
            if not refresh.get(form.get("refresh_token", "")):
                return 400, {"error": "invalid_grant", "error_description": "token revoked"}
            answer = {"access_token": new_access(), "token_type": "Bearer", "expires_in": lifetime}
            if rotate:
                del refresh[form["refresh_token"]]
                answer["refresh_token"] = "rt-" + secrets.token_urlsafe(16)
                refresh[answer["refresh_token"]] = True
            return 200, answer
        return 400, {"error": "unsupported_grant_type"}


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(directory + "/port.new", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(directory + "/port.new", directory + "/port")
server.serve_forever()
