#!/usr/bin/env python3
"""Reference gateway of the crash database.

Programs built on the framework record failed assertions, fatal errors,
self-test results and memory events by posting a multipart form to
"/Mongo/Insert" with the parts "db", "collection", "insert" (the document as
JSON text with the MongoDB shell forms new Date(ms), ObjectId("..."),
NumberLong(n)), "format" ("JavaScript") and, optionally, "arrayKey". This
server answers those posts the way the framework expects, a JSON document
that holds "error" when the document was not stored, and keeps every
document in an SQLite file, keyed by database and collection.

Stored documents are MongoDB Extended JSON, so the shell's types survive:
dates as {"$date": {"$numberLong": "<ms>"}}, object ids as {"$oid": "..."},
NumberLong values as {"$numberLong": "..."}; members keep their order. They
can be read back with
    GET /Mongo/Find?db=<database>&collection=<collection>
which answers {"documents": [...]} in the order they arrived, or straight
from the SQLite file (table "documents").

Python standard library only. By default it listens on 127.0.0.1:8030; the
port, the address and the database file are options. "--fail-with TEXT"
makes every insert answer {"error": TEXT} and store nothing, so that clients
can test how they show a gateway's refusal.
"""

import argparse
import datetime
import email.parser
import email.policy
import json
import re
import signal
import sqlite3
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

INSERT_PATH = "/Mongo/Insert"
FIND_PATH = "/Mongo/Find"
DEFAULT_PORT = 8030
DEFAULT_MAX_BODY = 16 * 1024 * 1024
# Deeper nesting than the framework itself reads is refused, so that hostile
# text cannot exhaust the stack.
MAX_NESTING = 128
MAX_NAME_LENGTH = 120
FORMATS = ("JavaScript", "JSON")


class ShellFormError(ValueError):
    """The insert text is not a document this gateway can store."""


class Date:
    """new Date(ms): milliseconds since 1970 UTC."""

    __slots__ = ("milliseconds",)

    def __init__(self, milliseconds):
        self.milliseconds = milliseconds

    def __eq__(self, other):
        return isinstance(other, Date) and other.milliseconds == self.milliseconds

    def __repr__(self):
        return "Date(%d)" % self.milliseconds


class ObjectId:
    __slots__ = ("hex",)

    def __init__(self, text):
        self.hex = text

    def __eq__(self, other):
        return isinstance(other, ObjectId) and other.hex == self.hex

    def __repr__(self):
        return "ObjectId(%r)" % self.hex


class NumberLong:
    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __eq__(self, other):
        return isinstance(other, NumberLong) and other.value == self.value

    def __repr__(self):
        return "NumberLong(%d)" % self.value


_NUMBER = re.compile(r"-?(?:0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?")
_WORD = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*")
_OBJECT_ID = re.compile(r"[0-9A-Fa-f]{24}")
_ESCAPES = {'"': '"', "'": "'", "\\": "\\", "/": "/", "b": "\b", "f": "\f",
            "n": "\n", "r": "\r", "t": "\t"}
_INT64_MIN = -(1 << 63)
_INT64_MAX = (1 << 63) - 1


class ShellFormParser:
    """Reads JSON text with the MongoDB shell forms the framework writes and
    reads: new Date(ms), Date(ms), ISODate("..."), ObjectId("..."),
    NumberLong(n) and NumberInt(n); unquoted member names; true, false and
    null in any letter case; commas between members and elements optional,
    as in the framework's own reader."""

    def __init__(self, text):
        self.text = text
        self.at = 0
        self.depth = 0

    def fail(self, what):
        raise ShellFormError("%s at offset %d" % (what, self.at))

    def skip_blanks(self):
        text, at = self.text, self.at
        while at < len(text) and text[at] in " \t\r\n":
            at += 1
        self.at = at

    def peek(self):
        self.skip_blanks()
        return self.text[self.at] if self.at < len(self.text) else ""

    def expect(self, char):
        if self.peek() != char:
            self.fail("expected '%s'" % char)
        self.at += 1

    def document(self):
        if self.peek() != "{":
            self.fail("expected a document")
        value = self.value()
        if self.peek():
            self.fail("text after the document")
        return value

    def value(self):
        char = self.peek()
        if char == "{":
            return self.members()
        if char == "[":
            return self.elements()
        if char and char in "\"'":
            return self.string()
        if char == "-" or char.isdigit():
            return self.number()
        if char and _WORD.match(char):
            return self.word_value()
        self.fail("expected a value" if char else "unexpected end of the text")

    def nest(self):
        self.depth += 1
        if self.depth > MAX_NESTING:
            self.fail("nesting too deep")

    def members(self):
        self.nest()
        self.at += 1
        result = {}
        while True:
            char = self.peek()
            if char == "}":
                self.at += 1
                break
            if char and char in "\"'":
                name = self.string()
            else:
                match = _WORD.match(self.text, self.at)
                if not match:
                    self.fail("expected a member name")
                name = match.group(0)
                self.at = match.end()
            self.expect(":")
            # A repeated name replaces the value and keeps its place, as in
            # the framework's documents.
            result[name] = self.value()
            if self.peek() == ",":
                self.at += 1
        self.depth -= 1
        return result

    def elements(self):
        self.nest()
        self.at += 1
        result = []
        while True:
            if self.peek() == "]":
                self.at += 1
                break
            result.append(self.value())
            if self.peek() == ",":
                self.at += 1
        self.depth -= 1
        return result

    def string(self):
        text = self.text
        quote = text[self.at]
        at = self.at + 1
        parts = []
        while True:
            end = at
            while end < len(text) and text[end] != quote and text[end] != "\\":
                end += 1
            parts.append(text[at:end])
            if end >= len(text):
                self.at = end
                self.fail("unterminated text")
            if text[end] == quote:
                self.at = end + 1
                return "".join(parts)
            # A backslash.
            if end + 1 >= len(text):
                self.at = end
                self.fail("unterminated text")
            letter = text[end + 1]
            if letter in _ESCAPES:
                parts.append(_ESCAPES[letter])
                at = end + 2
            elif letter == "u":
                unit, at = self.code_unit(end + 2)
                if 0xD800 <= unit < 0xDC00 and text.startswith("\\u", at):
                    low, after = self.code_unit(at + 2)
                    if 0xDC00 <= low < 0xE000:
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)
                        at = after
                parts.append(chr(unit) if not 0xD800 <= unit < 0xE000 else "\ufffd")
            else:
                # A backslash that starts no escape stands for itself
                # ("C:\q"), as the framework reads it.
                parts.append("\\")
                at = end + 1

    def code_unit(self, at):
        digits = self.text[at:at + 4]
        if len(digits) != 4 or not all(c in "0123456789abcdefABCDEF" for c in digits):
            self.at = at
            self.fail("bad \\u escape")
        return int(digits, 16), at + 4

    def number(self):
        match = _NUMBER.match(self.text, self.at)
        if not match:
            self.fail("bad number")
        self.at = match.end()
        token = match.group(0)
        if match.group(1) or match.group(2):
            return float(token)
        return int(token)

    def word(self):
        match = _WORD.match(self.text, self.at)
        self.at = match.end()
        return match.group(0)

    def word_value(self):
        word = self.word()
        lower = word.lower()
        if lower == "true":
            return True
        if lower == "false":
            return False
        if lower == "null":
            return None
        if lower == "new":
            if not _WORD.match(self.peek() or " "):
                self.fail("expected a constructor after 'new'")
            word = self.word()
            lower = word.lower()
        if lower not in ("date", "isodate", "objectid", "numberlong", "numberint"):
            self.fail("unknown form '%s'" % word)
        self.expect("(")
        argument = None if self.peek() == ")" else self.value()
        self.expect(")")
        return self.construct(lower, word, argument)

    def construct(self, lower, word, argument):
        if lower in ("date", "isodate"):
            if argument is None:
                return Date(int(time.time() * 1000))
            if isinstance(argument, bool):
                self.fail("bad argument of %s" % word)
            if isinstance(argument, (int, float)):
                if argument != int(argument) or not _INT64_MIN <= argument <= _INT64_MAX:
                    self.fail("date out of range")
                return Date(int(argument))
            if isinstance(argument, str):
                return Date(parse_iso_date(argument, self))
            self.fail("bad argument of %s" % word)
        if lower == "objectid":
            if not isinstance(argument, str) or not _OBJECT_ID.fullmatch(argument):
                self.fail("ObjectId needs 24 hexadecimal digits")
            return ObjectId(argument.lower())
        # NumberLong(n), NumberLong("n"), NumberInt(n)
        if isinstance(argument, str) and re.fullmatch(r"-?[0-9]+", argument):
            argument = int(argument)
        if isinstance(argument, bool) or not isinstance(argument, int):
            self.fail("bad argument of %s" % word)
        if lower == "numberint":
            if not -(1 << 31) <= argument < (1 << 31):
                self.fail("NumberInt out of range")
            return argument
        if not _INT64_MIN <= argument <= _INT64_MAX:
            self.fail("NumberLong out of range")
        return NumberLong(argument)


def parse_iso_date(text, parser):
    value = text.strip()
    if value.endswith("Z") or value.endswith("z"):
        value = value[:-1] + "+00:00"
    try:
        moment = datetime.datetime.fromisoformat(value)
    except ValueError:
        parser.fail("bad date text")
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
    delta = moment - epoch
    return (delta.days * 86400 + delta.seconds) * 1000 + delta.microseconds // 1000


def parse_shell_json(text):
    """The document in `text` as Python values (dict, list, str, int, float,
    bool, None, Date, ObjectId, NumberLong). Raises ShellFormError."""
    return ShellFormParser(text).document()


def to_extended_json(value):
    """MongoDB Extended JSON of a parsed value, ready for json.dumps."""
    if isinstance(value, dict):
        return {name: to_extended_json(member) for name, member in value.items()}
    if isinstance(value, list):
        return [to_extended_json(element) for element in value]
    if isinstance(value, Date):
        return {"$date": {"$numberLong": str(value.milliseconds)}}
    if isinstance(value, ObjectId):
        return {"$oid": value.hex}
    if isinstance(value, NumberLong):
        return {"$numberLong": str(value.value)}
    return value


class Store:
    """Documents in an SQLite file, one row each, keyed by database and
    collection, in the order they arrived."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.connection = sqlite3.connect(path, check_same_thread=False)
        with self.lock:
            self.connection.execute("PRAGMA journal_mode=WAL")
            self.connection.execute("PRAGMA synchronous=NORMAL")
            self.connection.execute(
                "CREATE TABLE IF NOT EXISTS documents ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " db TEXT NOT NULL,"
                " collection TEXT NOT NULL,"
                " received_ms INTEGER NOT NULL,"
                " document TEXT NOT NULL)")
            self.connection.execute(
                "CREATE INDEX IF NOT EXISTS documents_by_collection"
                " ON documents (db, collection, id)")
            self.connection.commit()

    def insert(self, database, collection, documents):
        received = int(time.time() * 1000)
        rows = [(database, collection, received,
                 json.dumps(to_extended_json(document), ensure_ascii=False))
                for document in documents]
        with self.lock:
            ids = []
            with self.connection:  # one transaction: all elements or none
                for row in rows:
                    cursor = self.connection.execute(
                        "INSERT INTO documents (db, collection, received_ms, document)"
                        " VALUES (?, ?, ?, ?)", row)
                    ids.append(cursor.lastrowid)
            return ids

    def find(self, database, collection):
        with self.lock:
            rows = self.connection.execute(
                "SELECT document FROM documents WHERE db = ? AND collection = ?"
                " ORDER BY id", (database, collection)).fetchall()
        return [json.loads(row[0]) for row in rows]

    def close(self):
        with self.lock:
            self.connection.close()


def form_parts(content_type, body):
    """The parts of a multipart/form-data body by name, as bytes."""
    head = ("Content-Type: %s\r\nMIME-Version: 1.0\r\n\r\n" % content_type).encode("latin-1")
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
    if not message.is_multipart():
        raise ShellFormError("the request is not a multipart form")
    parts = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if name is None:
            continue
        payload = part.get_payload(decode=True)
        parts[name] = payload if payload is not None else b""
    return parts


def field_text(parts, name, required=True):
    if name not in parts:
        if required:
            raise ShellFormError("the form has no part \"%s\"" % name)
        return None
    try:
        return parts[name].decode("utf-8")
    except UnicodeDecodeError:
        raise ShellFormError("the part \"%s\" is not UTF-8 text" % name) from None


def check_name(kind, name):
    if not name or len(name) > MAX_NAME_LENGTH or "\0" in name or "$" in name:
        raise ShellFormError("not a valid %s name" % kind)


def documents_to_store(parts):
    """(database, collection, documents) of an insert form."""
    database = field_text(parts, "db")
    collection = field_text(parts, "collection")
    check_name("database", database)
    check_name("collection", collection)
    form = field_text(parts, "format", required=False) or "JavaScript"
    if form not in FORMATS:
        raise ShellFormError("unknown format \"%s\"" % form)
    document = parse_shell_json(field_text(parts, "insert"))
    array_key = field_text(parts, "arrayKey", required=False)
    if not array_key:
        return database, collection, [document]
    elements = document.get(array_key)
    if not isinstance(elements, list) or not all(isinstance(e, dict) for e in elements):
        raise ShellFormError("the member \"%s\" is not an array of documents" % array_key)
    return database, collection, elements


class GatewayHandler(BaseHTTPRequestHandler):
    # HTTP/1.1 so that clients sending "Expect: 100-continue" get their
    # answer at once instead of waiting for their own time-out.
    protocol_version = "HTTP/1.1"
    server_version = "vx-gateway/1"

    def reply(self, status, content):
        body = json.dumps(content, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != INSERT_PATH:
            self.reply(404, {"error": "no such address"})
            return
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            self.reply(411, {"error": "the request needs a Content-Length"})
            return
        if length < 0 or length > self.server.max_body:
            self.reply(413, {"error": "the request is too large"})
            return
        body = self.rfile.read(length)
        if self.server.fail_with is not None:
            self.reply(200, {"error": self.server.fail_with})
            return
        try:
            content_type = self.headers.get("Content-Type", "")
            database, collection, documents = documents_to_store(form_parts(content_type, body))
        except ShellFormError as error:
            self.reply(200, {"error": "insert refused: %s" % error})
            return
        except Exception as error:  # a form the email parser chokes on
            self.reply(400, {"error": "malformed request: %s" % type(error).__name__})
            return
        try:
            ids = self.server.store.insert(database, collection, documents)
        except sqlite3.Error as error:
            self.reply(200, {"error": "insert failed: %s" % error})
            return
        self.reply(200, {"ok": 1, "n": len(ids), "ids": ids})

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        if address.path != FIND_PATH:
            self.reply(404, {"error": "no such address"})
            return
        query = urllib.parse.parse_qs(address.query)
        database = query.get("db", [""])[0]
        collection = query.get("collection", [""])[0]
        if not database or not collection:
            self.reply(400, {"error": "db and collection are needed"})
            return
        self.reply(200, {"documents": self.server.store.find(database, collection)})

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), format % args))


class GatewayServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, store, fail_with, max_body):
        super().__init__(address, GatewayHandler)
        self.store = store
        self.fail_with = fail_with
        self.max_body = max_body


def main(argv=None):
    options = argparse.ArgumentParser(description="Reference gateway of the crash database.")
    options.add_argument("--port", type=int, default=DEFAULT_PORT,
                         help="port to listen on (0: any free one; default %d)" % DEFAULT_PORT)
    options.add_argument("--bind", default="127.0.0.1",
                         help="address to listen on (default 127.0.0.1)")
    options.add_argument("--database", default="gateway.sqlite3",
                         help="SQLite file of the documents (default gateway.sqlite3)")
    options.add_argument("--fail-with", metavar="TEXT",
                         help="answer every insert with {\"error\": TEXT} and store nothing")
    options.add_argument("--max-body", type=int, default=DEFAULT_MAX_BODY,
                         help="largest request accepted, in bytes")
    arguments = options.parse_args(argv)

    store = Store(arguments.database)
    server = GatewayServer((arguments.bind, arguments.port), store, arguments.fail_with,
                           arguments.max_body)

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    host, port = server.server_address[:2]
    print("Gateway listening on %s:%d" % (host, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
