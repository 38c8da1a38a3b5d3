"""The reference gateway's reading of the framework's document text, its
insert forms and its store. The C++ tests drive it over HTTP with real
reports; these cover the text forms case by case."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "Tools", "gateway"))

import vx_gateway as gateway  # noqa: E402


def form(fields):
    boundary = "----vxboundary"
    body = b""
    for name, value in fields.items():
        body += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n"
                 % (boundary, name)).encode()
        body += value.encode("utf-8") if isinstance(value, str) else value
        body += b"\r\n"
    body += ("--%s--\r\n" % boundary).encode()
    return gateway.form_parts("multipart/form-data; boundary=%s" % boundary, body)


class ShellForms(unittest.TestCase):
    def test_values_read_as_their_types(self):
        cases = [
            ('{"d":new Date(1700000000123)}', {"d": gateway.Date(1700000000123)}),
            ('{"d":Date(-5)}', {"d": gateway.Date(-5)}),
            ('{"d":ISODate("1970-01-01T00:00:01.5Z")}', {"d": gateway.Date(1500)}),
            ('{"n":NumberLong(9223372036854775807)}',
             {"n": gateway.NumberLong(9223372036854775807)}),
            ('{"n":NumberLong("-42")}', {"n": gateway.NumberLong(-42)}),
            ('{"n":NumberInt(7)}', {"n": 7}),
            ('{"o":ObjectId("0123456789ABCDEF01234567")}',
             {"o": gateway.ObjectId("0123456789abcdef01234567")}),
            ('{"i":-12,"f":2.5e3,"t":TRUE,"b":false,"z":Null}',
             {"i": -12, "f": 2500.0, "t": True, "b": False, "z": None}),
            # The framework's reader takes unquoted names and no commas.
            ('{ a : 1 b : [1 2 {c:"x"}] }', {"a": 1, "b": [1, 2, {"c": "x"}]}),
            ('{"e":{},"l":[]}', {"e": {}, "l": []}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(gateway.parse_shell_json(text), expected)

    def test_text_escapes_as_the_framework_writes_them(self):
        cases = [
            (r'{"s":"tab\tline\nquote\"slash\/back\\"}', 'tab\tline\nquote"slash/back\\'),
            (r'{"s":"\u00e9\ud83d\ude00"}', "\u00e9\U0001F600"),
            # A lone surrogate cannot be stored as text: it becomes U+FFFD.
            (r'{"s":"\ud83d!"}', "\ufffd!"),
            # Control characters the writer leaves raw, and a backslash that
            # starts no escape.
            ('{"s":"a\x01b"}', "a\x01b"),
            (r'{"s":"C:\q"}', "C:\\q"),
            ("{'s':'single'}", "single"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(gateway.parse_shell_json(text)["s"], expected)

    def test_member_order_is_kept_and_a_repeated_name_keeps_its_place(self):
        document = gateway.parse_shell_json('{"z":1,"a":2,"m":3,"a":4}')
        self.assertEqual(list(document.items()), [("z", 1), ("a", 4), ("m", 3)])

    def test_text_that_is_no_document_is_refused(self):
        for text in ['', '[1]', '{"a":', '{"a":1', '{"a":1} x', '{"a":Foo(1)}',
                     '{"a":ObjectId("12")}', '{"a":"open}', '{"a":"\\u12"}',
                     '{"a":NumberLong(1.5)}', '{"a":Date("yesterday")}',
                     '{"a":' * 200 + '1' + '}' * 200]:
            with self.subTest(text=text[:30]):
                with self.assertRaises(gateway.ShellFormError):
                    gateway.parse_shell_json(text)

    def test_extended_json_keeps_the_shell_types(self):
        value = gateway.parse_shell_json(
            '{"d":new Date(1),"n":NumberLong(2),"o":ObjectId("aaaaaaaaaaaaaaaaaaaaaaaa"),'
            '"a":[new Date(3)]}')
        self.assertEqual(gateway.to_extended_json(value), {
            "d": {"$date": {"$numberLong": "1"}},
            "n": {"$numberLong": "2"},
            "o": {"$oid": "aaaaaaaaaaaaaaaaaaaaaaaa"},
            "a": [{"$date": {"$numberLong": "3"}}],
        })


class InsertForms(unittest.TestCase):
    def test_one_document_or_the_elements_of_the_array_key(self):
        database, collection, documents = gateway.documents_to_store(form({
            "db": "suite", "collection": "errors", "insert": '{"message":"m"}',
            "format": "JavaScript"}))
        self.assertEqual((database, collection, documents), ("suite", "errors", [{"message": "m"}]))

        _, _, documents = gateway.documents_to_store(form({
            "db": "suite", "collection": "c", "insert": '{"rows":[{"a":1},{"a":2}]}',
            "format": "JavaScript", "arrayKey": "rows"}))
        self.assertEqual(documents, [{"a": 1}, {"a": 2}])

    def test_incomplete_or_wrong_forms_are_refused(self):
        good = {"db": "suite", "collection": "c", "insert": "{}", "format": "JavaScript"}
        for change in [{"db": None}, {"collection": None}, {"insert": None}, {"db": ""},
                       {"collection": "a$b"}, {"format": "XML"}, {"arrayKey": "rows"},
                       {"insert": b"{\"s\":\"\xff\"}"}]:
            fields = dict(good)
            for name, value in change.items():
                if value is None:
                    del fields[name]
                else:
                    fields[name] = value
            with self.subTest(change=change):
                with self.assertRaises(gateway.ShellFormError):
                    gateway.documents_to_store(form(fields))


class DocumentStore(unittest.TestCase):
    def test_documents_come_back_by_database_and_collection_in_order(self):
        with tempfile.TemporaryDirectory() as folder:
            store = gateway.Store(os.path.join(folder, "g.sqlite3"))
            store.insert("suite", "errors", [{"n": 1}, {"n": 2}])
            store.insert("suite", "assertions", [{"n": 3}])
            store.insert("other", "errors", [{"n": 4}])
            store.insert("suite", "errors", [{"d": gateway.Date(5), "\u00e9": "\U0001F600"}])
            self.assertEqual(store.find("suite", "errors"), [
                {"n": 1}, {"n": 2},
                {"d": {"$date": {"$numberLong": "5"}}, "\u00e9": "\U0001F600"}])
            self.assertEqual(store.find("suite", "assertions"), [{"n": 3}])
            self.assertEqual(store.find("suite", "nothing"), [])
            store.close()


if __name__ == "__main__":
    unittest.main()
