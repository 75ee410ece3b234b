#!/usr/bin/python3
"""A query server that misbehaves on purpose: misbehaving_server.py MODE

Listens on a free loopback port, prints "listening on 127.0.0.1:PORT", and answers every POST /query
according to MODE:
  slow        waits 30 s before answering
  garbage     200 with a body that is not a record
  error       500
  close       closes the connection without a reply
  gcid:TEXT   a well-formed answer whose body.gcid is TEXT
  cid:TEXT    a well-formed answer with a good body.gcid, about the CID TEXT (body.cid)
  down        nothing listens: prints a port that was free a moment ago, then waits
  record:FILE answers as for a file it does not know (result 1, empty gcid) and appends the
              request's body.cid to FILE, one line per request, before it answers
"""
import http.server
import json
import socket
import sys
import threading
import time

MODE = sys.argv[1]
RECORD_LOCK = threading.Lock()


def answer_with_gcid(gcid, result=0, cid=None):
    field = lambda name, kind, value, flags=0: {"name": name, "type": kind, "flags": flags, "value": value}
    body = [field("result", "u8", result), field("gcid", "string", gcid, 2)]
    if cid is not None:
        body.insert(1, field("cid", "string", cid, 2))
    return {"mode": 0, "flags": 1, "fields": [
        field("protocol_version", "u32", 53),
        field("sequence_num", "u32", 0),
        {"name": "body", "type": "record", "flags": 0, "fields": body},
    ]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        request = self.rfile.read(min(length, 1 << 20))
        if MODE.startswith("record:"):
            self.record(request)
            self.reply(200, json.dumps(answer_with_gcid("", 1)).encode())
            return
        if MODE == "slow":
            time.sleep(30)
        if MODE == "close":
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if MODE == "error":
            self.reply(500, b"internal error")
        elif MODE == "garbage":
            self.reply(200, b"\x00\xffthis is not a record")
        elif MODE.startswith("gcid:"):
            self.reply(200, json.dumps(answer_with_gcid(MODE[5:])).encode())
        elif MODE.startswith("cid:"):
            gcid = "0123456789ABCDEF0123456789ABCDEF01234567"
            self.reply(200, json.dumps(answer_with_gcid(gcid, cid=MODE[4:])).encode())
        else:
            self.reply(400, b"unknown mode")

    def record(self, request):
        # The CID as sent, or a note saying why there is none, so a test sees what arrived.
        try:
            body = next(f for f in json.loads(request)["fields"] if f["name"] == "body")
            cid = next(f for f in body["fields"] if f["name"] == "cid")["value"]
        except (ValueError, KeyError, TypeError, StopIteration):
            cid = "(no body.cid)"
        with RECORD_LOCK, open(MODE[len("record:"):], "a") as out:
            out.write(cid + "\n")

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


if MODE == "down":
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    print("listening on 127.0.0.1:%d" % port, flush=True)
    time.sleep(600)
    sys.exit(0)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
