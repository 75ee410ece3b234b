"""scripts/share --json: one JSON object per file, each on one line, from records on stdin.

Each record is three NUL-terminated fields: the file as given, its link and what linkinfo --json
decoded from it; or the file, an empty field and why it has no link. Bytes that are not UTF-8
become U+FFFD, as in linkinfo's JSON.
"""
import json
import sys

fields = sys.stdin.buffer.read().split(b"\0")[:-1]
for at in range(0, len(fields), 3):
    file, link, rest = (field.decode("utf-8", "replace") for field in fields[at:at + 3])
    if link:
        decoded = json.loads(rest)
        record = {"file": file, "name": decoded["name"], "size": decoded["size"], "cid": decoded["cid"],
                  "gcid": decoded["gcid"], "link": link}
    else:
        record = {"file": file, "error": rest}
    print(json.dumps(record, ensure_ascii=False, separators=(",", ":")))
