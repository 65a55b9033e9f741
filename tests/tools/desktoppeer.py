#!/usr/bin/env python3
"""A desktop companion peer for the device's link tests, written apart from the device's code:
its own header packing (struct, little-endian) and its own checksum. Standard library only.

  desktoppeer.py checksums FILE COUNT SEED   random sealed packets, one after the other
  desktoppeer.py send-text PORT TEXT         connect to 127.0.0.1:PORT and send a text message
  desktoppeer.py recv-text PORT              listen on 127.0.0.1:PORT ("READY" once listening),
                                             take one text message and print it
  desktoppeer.py hostile PORT                connect and send a hostile stream, then close
  desktoppeer.py corpus DIR                  write seed streams for the packet fuzzer
  desktoppeer.py file-corpus DIR             write seed streams of file transfers
  desktoppeer.py maps-corpus DIR             write seed streams of map queries
  desktoppeer.py query-maps PORT CODE [ARG]  ask the device a map query, print "ANSWER <hex>"
  desktoppeer.py raw-send PORT PATH          the file's bytes alone into a connection (a floor)
  desktoppeer.py send-file PORT PATH NAME [move|cut|declare=N]
                                             send the file PATH to the device as NAME (and
                                             move it; or break the connection half-way; or
                                             declare N bytes in the first packet)
  desktoppeer.py get-file PORT NAME PATH     ask the device for its file NAME, write it to PATH
  desktoppeer.py delete-file PORT NAME       ask the device to delete its file NAME
  desktoppeer.py sync-pois PORT [replace]    send one group "Desk" (id 7000) with one POI (id
                                             7001), print the device's items and reply as
                                             "ITEM|REPLY GROUP|POI <id> <name>" lines
  desktoppeer.py poi-corpus DIR              write seed streams of user POI synchronisations
  desktoppeer.py db-corpus DIR               write seed streams of tracks table synchronisations
  desktoppeer.py sync-tracks PORT DB         bring the tracks table of the SQLite file DB into
                                             step with the device's, print "SENT n RECEIVED m"
  desktoppeer.py desktop PORT PATH NAME DB   listen on 127.0.0.1:PORT ("READY") for the device's
                                             call ("CALLED"), send it the file PATH as NAME
                                             ("FILE <status>"), synchronise the tracks with DB,
                                             wait for the device to hang up ("CLOSED")
  desktoppeer.py desktop-file PORT PATH NAME [cut|declare=N]
                                             listen as "desktop" does, send the file PATH as
                                             NAME as "send-file" does, hang up and print
                                             "FILE <status>" once the device has ended the
                                             connection too (4: the device went away)
  desktop-silent PORT COUNT                  listen as "desktop" does, take the device's call
                                             ("CALLED"), send it the first COUNT bytes of a
                                             packet's header and nothing more, and print
                                             "CLOSED" once the device has hung up
  desktop-session PORT NAME SESSION EXPECTED
                                             listen as "desktop" does and send one session of
                                             transfers that overlap on the file NAME (see
                                             session_streams), hang up, write what NAME must
                                             hold afterwards to EXPECTED and print
                                             "SESSION a=<answer> b=<answer>" (END, CANCEL or
                                             NONE) once the device has ended the connection
The file transfers exit with 3 when the device cancels them.
"""
import array
import os
import random
import socket
import struct
import sys

HEADER = struct.Struct("<4sI8sIIIIIII4s")  # 48 bytes
MAX_PAYLOAD = 32720
F_DATA, F_MORE, F_LAST, F_ITEM = 0x1, 0x2, 0x4, 0x20
F_BEGIN, F_END, F_CANCEL = 0x100, 0x200, 0x400
CHAR_MESSAGE = 3
FILE_PARSER = 1
MAPS_PARSER = 4
USERPOI_PARSER = 2
DATABASE_PARSER = 6
SYNC_INSTEP, SYNC_SEND, SYNC_DELETE = 1, 2, 8
F_HDR_CHUNK, F_HDR_FIRST, F_HDR_BYTES, F_HDR_LAST = 0x1, 0x2, 0x4, 0x8
F_DATA_CHUNK, F_DATA_FIRST, F_DATA_BYTES, F_DATA_LAST = 0x100, 0x200, 0x400, 0x800
F_RECORD = 0x1000
UPOI_ONE, UPOI_ALL, UPOI_ONE_MERGE, UPOI_ALL_MERGE = 0x1, 0x4, 0x10000, 0x40000
UPOI_HAS_GROUP, UPOI_HAS_LABEL, UPOI_HAS_COUNTS = 0x10, 0x20, 0x40
UPOI_DELETED = 2
FILE_MOVE, FILE_SEND, FILE_DELETE, FILE_REQUEST = 0x1, 0x2, 0x10000, 0x20000
F_COMMAND = 0x40
BLOCK_BEGIN, BLOCK_DATA, BLOCK_END, FILE_END = 1, 2, 4, 8
BLOCK_SIZE, CHUNK = 130880, 32720


class Cancelled(Exception):
    pass


def checksum(covered):
    """RFC 1071 over little-endian byte pairs; an odd last byte counts on its own."""
    if len(covered) % 2:
        covered = bytes(covered) + b"\0"
    words = array.array("H", covered)
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words)
    while total >> 32:
        total = (total >> 32) + (total & 0xFFFFFFFF)
    total = (total >> 16) + (total & 0xFFFF)
    total = (total >> 16) + (total & 0xFFFF)
    return ~total & 0xFFFF


def packet(ptype, pid, num, flags, payload=b"", mode=0, subflags=0, good=True):
    head = HEADER.pack(b"QTPX", 0, bytes(8), ptype, pid, num, flags, len(payload), mode,
                       subflags, bytes(4))
    value = checksum(head[8:] + payload)
    if not good:
        value ^= 0x5A5A
    return head[:4] + struct.pack("<I", value) + head[8:] + payload


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("the device closed the connection")
        data += chunk
    return data


def read_packet(sock):
    head = read_exact(sock, HEADER.size)
    fields = HEADER.unpack(head)
    size = fields[7]
    if size > MAX_PAYLOAD:
        raise ValueError("oversized packet")
    payload = read_exact(sock, size)
    if fields[1] != checksum(head[8:] + payload):
        raise ValueError("bad checksum")
    return {"type": fields[3], "id": fields[4], "num": fields[5], "flags": fields[6],
            "mode": fields[8], "subflags": fields[9], "payload": payload}


def text_payload(text):
    return text.encode("utf-16-le") + b"\0\0"


def send_text(port, text):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        pid = random.randrange(32768)
        sock.sendall(packet(CHAR_MESSAGE, pid, 0, F_BEGIN))
        answer = read_packet(sock)
        assert answer["flags"] & F_BEGIN and answer["id"] == pid, answer
        sock.sendall(packet(CHAR_MESSAGE, pid, 1, F_DATA | F_LAST, text_payload(text)))
        sock.sendall(packet(CHAR_MESSAGE, pid, 2, F_END))
        answer = read_packet(sock)
        assert answer["flags"] & F_END and answer["num"] == 1, answer
    return 0


def accept_one(port, timeout):
    """Listens on 127.0.0.1:PORT, says "READY" and takes one call."""
    with socket.socket() as server:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", port))
        server.listen(1)
        server.settimeout(timeout)
        print("READY", flush=True)
        sock, _ = server.accept()
        return sock


def recv_text(port):
    sock = accept_one(port, 20)
    with sock:
        sock.settimeout(20)
        text = ""
        sent = 0
        while True:
            got = read_packet(sock)
            if got["flags"] & F_BEGIN:
                sock.sendall(packet(got["type"], got["id"], sent, F_BEGIN, mode=got["mode"]))
                sent += 1
            elif got["flags"] & F_END:
                sock.sendall(packet(got["type"], got["id"], sent, F_END, mode=got["mode"]))
                break
            elif got["flags"] & (F_DATA | F_MORE):
                body = got["payload"]
                end = len(body) - len(body) % 2
                for i in range(0, end, 2):
                    if body[i] == 0 and body[i + 1] == 0:
                        end = i
                        break
                text += body[:end].decode("utf-16-le")
        print("TEXT " + text, flush=True)
    return 0


def name_field(text):
    raw = text.encode("utf-16-le")[:510]
    return raw + bytes(512 - len(raw))


def first_file_packet(local, remote, size, kind=1):
    return name_field(local) + name_field(remote) + struct.pack("<III", size, kind, 0)


def file_chunks(data):
    """(subflags, bytes) of each chunk: blocks of four chunks, as the device cuts them."""
    chunks = []
    for start in range(0, len(data), BLOCK_SIZE):
        block = data[start:start + BLOCK_SIZE]
        for at in range(0, len(block), CHUNK):
            flags = BLOCK_DATA
            if at == 0:
                flags |= BLOCK_BEGIN
            if at + CHUNK >= len(block):
                flags |= BLOCK_END
                if start + BLOCK_SIZE >= len(data):
                    flags |= FILE_END
            chunks.append((flags, block[at:at + CHUNK]))
    return chunks


class Transfer:
    """The initiator's side of one transfer on a connection."""

    def __init__(self, sock, ptype, mode):
        self.sock, self.ptype, self.mode = sock, ptype, mode
        self.pid = random.randrange(32768)
        self.sent = 0

    def send(self, flags, payload=b"", subflags=0):
        self.sock.sendall(packet(self.ptype, self.pid, self.sent, flags, payload, self.mode,
                                 subflags))
        self.sent += 1

    def expect(self, flag):
        got = read_packet(self.sock)
        if got["flags"] & F_CANCEL:
            raise Cancelled()
        assert got["flags"] & flag and got["id"] == self.pid, got
        return got

    def begin(self):
        self.send(F_BEGIN)
        return self.expect(F_BEGIN)


def send_file(port, path, name, option=""):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        return send_file_on(sock, path, name, option)


def send_file_on(sock, path, name, option=""):
    """option: "move"; "cut" (the connection closes after half of the chunks); "declare=N"
    (the first packet declares N bytes, whatever the file holds)."""
    with open(path, "rb") as source:
        data = source.read()
    move = option == "move"
    declared = int(option[8:]) if option.startswith("declare=") else len(data)
    t = Transfer(sock, FILE_PARSER, FILE_SEND | (FILE_MOVE if move else 0))
    try:
        t.begin()
        chunks = file_chunks(data)
        t.send(F_DATA, first_file_packet(path, name, declared))
        for i, (flags, chunk) in enumerate(chunks):
            if option == "cut" and i == len(chunks) // 2:
                return 0
            t.send(F_MORE | (F_LAST if i == len(chunks) - 1 else 0), chunk, flags)
        t.send(F_END)
        t.expect(F_END)
    except Cancelled:
        return 3
    return 0


def command(port, mode, name):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        t = Transfer(sock, FILE_PARSER, mode)
        try:
            t.begin()
            t.send(F_DATA | F_LAST | F_COMMAND, first_file_packet("peer.bin", name, 0, 0))
            t.send(F_END)
            if mode == FILE_DELETE:
                t.expect(F_END)
                return 0
            # The reply: the device's first packet, its chunks, its END.
            received = b""
            while True:
                got = read_packet(sock)
                if got["flags"] & F_CANCEL:
                    raise Cancelled()
                if got["flags"] & F_END:
                    return received
                if got["flags"] & F_MORE:
                    received += got["payload"]
        except Cancelled:
            return None


def get_file(port, name, path):
    data = command(port, FILE_REQUEST, name)
    if data is None:
        return 3
    with open(path, "wb") as out:
        out.write(data)
    return 0


def query_maps(port, code, argument=None):
    """Asks the device one map query; prints the answer's payload as hex."""
    payload = b""
    if code in (4, 8):
        payload = struct.pack("<I", int(argument, 0))
    elif code in (16, 32):
        payload = text_payload(argument or "")
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        t = Transfer(sock, MAPS_PARSER, code)
        try:
            t.begin()
            t.send(F_DATA | F_LAST, payload)
            t.send(F_END)
            answer = t.expect(F_END)
        except Cancelled:
            return 3
    print("ANSWER " + answer["payload"].hex(), flush=True)
    return 0


def maps_streams():
    """The desktop's map queries as byte streams, well formed and odd."""
    def query(pid, code, payload=b"", more=()):
        out = packet(MAPS_PARSER, pid, 0, F_BEGIN, mode=code)
        out += packet(MAPS_PARSER, pid, 1, F_DATA | F_LAST, payload, mode=code)
        num = 2
        for extra in more:
            out += packet(MAPS_PARSER, pid, num, F_MORE, extra, mode=code)
            num += 1
        return out + packet(MAPS_PARSER, pid, num, F_END, mode=code)
    record = struct.pack("<12I", 0x12345401, 5000, 0, 100, 96, 2, 7, 0xFF, 1, 2, 3, 4) + bytes(24)
    return {
        "maps_total": query(1, 1),
        "maps_free": query(2, 2),
        "maps_size": query(3, 4, struct.pack("<I", 0x12345400)),
        "maps_id": query(0, 8, struct.pack("<I", 0x12345800)),
        "maps_delete": query(1, 16, text_payload("maps\\a.tzq")),
        "maps_delete_unterminated": query(2, 16, "maps\\x".encode("utf-16-le") * 40),
        "maps_name": query(3, 32, text_payload("Liechtenstein")),
        "maps_list": query(0, 256, b"", (record, record[:71], record)),
        "maps_unknown": query(1, 77, b"\x01"),
        "maps_short_id": query(2, 4, b"\x01\x02"),
    }


def counted(text):
    """A string of the POI forms: a count byte (units with the terminator), UTF-16 units."""
    if text is None:
        return b"\0"
    units = text.encode("utf-16-le") + b"\0\0"
    return bytes([len(units) // 2]) + units


def finish_form(body):
    """The form's size (rounded up to 4) in front of its body, padded to that size."""
    size = (4 + len(body) + 3) & ~3
    return struct.pack("<I", size) + body + bytes(size - 4 - len(body))


def group_form(uid, stamp, name, flags=0, index=0):
    body = struct.pack("<B7I", 2, uid, stamp, flags, 4096, index, 0, 0)
    return finish_form(body + struct.pack("<BH", 1, 3) + counted(name))


def poi_form(uid, stamp, name, group=0, flags=0, x=100, y=200, text=None):
    body = struct.pack("<B5I", 1, uid, stamp, 0, 0, group)
    body += struct.pack("<BIiiiI", 1, flags, x, y, 4096, 0)
    return finish_form(body + counted(name) + counted(text))


def read_counted(data, at):
    count = data[at]
    at += 1
    if count == 0:
        return None, at
    text = data[at:at + 2 * count - 2].decode("utf-16-le")
    return text, at + 2 * count


def poi_parts(mode, payload):
    """(kind, id, name) of the group and POI of a payload."""
    parts, at = [], 0
    if mode & UPOI_HAS_COUNTS:
        parts.append(("COUNTS",) + struct.unpack_from("<ii", payload, 0))
        at = 8
    if mode & UPOI_HAS_GROUP:
        size = struct.unpack_from("<I", payload, at)[0]
        uid = struct.unpack_from("<I", payload, at + 5)[0]
        name, _ = read_counted(payload, at + 36)
        parts.append(("GROUP", uid, name))
        at += size
    if mode & UPOI_HAS_LABEL:
        size = struct.unpack_from("<I", payload, at)[0]
        uid = struct.unpack_from("<I", payload, at + 5)[0]
        name, _ = read_counted(payload, at + 46)
        parts.append(("POI", uid, name))
        at += size
    return parts


def sync_pois(port, replace=False):
    """The desktop starts a synchronisation with one group and one POI of its own."""
    mode = UPOI_ALL if replace else UPOI_ALL_MERGE
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        t = Transfer(sock, USERPOI_PARSER, mode)
        try:
            t.begin()
            t.mode = mode | UPOI_HAS_COUNTS
            t.send(F_DATA, struct.pack("<ii", 1, 1))
            t.mode = mode | UPOI_HAS_GROUP | UPOI_HAS_LABEL
            t.send(F_MORE | F_LAST, group_form(7000, 1000, "Desk") + poi_form(7001, 1000, "Pen"))
            t.mode = mode
            t.send(F_END)
            while True:
                got = read_packet(sock)
                if got["flags"] & F_CANCEL:
                    raise Cancelled()
                if got["flags"] & F_END:
                    break
                kind = "ITEM" if got["flags"] & F_ITEM else "REPLY"
                for part in poi_parts(got["mode"], got["payload"]):
                    if part[0] != "COUNTS":
                        print("%s %s %d %s" % (kind, part[0], part[1], part[2]), flush=True)
        except Cancelled:
            return 3
    return 0


def poi_streams():
    """The desktop's side of user POI synchronisations as byte streams, well formed and odd."""
    def sync(pid, mode, counts, items):
        out = packet(USERPOI_PARSER, pid, 0, F_BEGIN, mode=mode)
        out += packet(USERPOI_PARSER, pid, 1, F_DATA, struct.pack("<ii", *counts),
                      mode=mode | UPOI_HAS_COUNTS)
        num = 2
        for bits, payload in items:
            out += packet(USERPOI_PARSER, pid, num, F_MORE, payload, mode=mode | bits)
            num += 1
        return out + packet(USERPOI_PARSER, pid, num, F_END, mode=mode)
    both = UPOI_HAS_GROUP | UPOI_HAS_LABEL
    group = group_form(7000, 1000, "Desk")
    return {
        "poi_empty": sync(1, UPOI_ALL_MERGE, (0, 0), []),
        "poi_merge": sync(2, UPOI_ALL_MERGE, (2, 2), [
            (both, group + poi_form(7001, 1000, "Pen", text="blue")),
            (both, group + poi_form(7002, 900, "Cup")),
            (UPOI_HAS_GROUP, group_form(7010, 5, "Alone", index=1))]),
        "poi_replace": sync(3, UPOI_ALL, (1, 2), [
            (both, group + poi_form(7001, 1000, "Pen")),
            (both, group + poi_form(7003, 1000, "Gone", flags=UPOI_DELETED))]),
        "poi_deleted_group": sync(0, UPOI_ONE_MERGE, (1, 0), [
            (UPOI_HAS_GROUP, group_form(7000, 2000, "Desk", flags=UPOI_DELETED))]),
        "poi_orphan": sync(1, UPOI_ALL_MERGE, (0, 1), [
            (UPOI_HAS_LABEL, poi_form(7004, 1000, "Orphan", group=40))]),
        "poi_padded": sync(2, UPOI_ALL_MERGE, (1, 0), [(UPOI_HAS_GROUP, group + b"\0\0\0\0")]),
        "poi_short": sync(3, UPOI_ALL_MERGE, (1, 1), [(both, group + poi_form(7005, 1, "x")[:30])]),
        "poi_item": packet(USERPOI_PARSER, 3, 0, F_BEGIN, mode=UPOI_ALL_MERGE)
        + packet(USERPOI_PARSER, 3, 1, F_ITEM, group, mode=UPOI_HAS_GROUP)
        + packet(USERPOI_PARSER, 3, 2, F_ITEM, poi_form(7006, 1, "Item", group=0),
                 mode=UPOI_HAS_LABEL),
    }


def track_header(name, deleted=False):
    """A track header blob of version 667: kind, colour, shown, deleted, name, three words."""
    units = name.encode("utf-16-le")
    return (struct.pack("<6I", 667, 999, 1, 0, 1 if deleted else 0, len(units) // 2) + units
            + struct.pack("<3I", 0, 0, 0))


def header_form(rowid, f1, f2, header):
    return struct.pack("<7I", rowid & 0xFFFFFFFF, f1 & 0xFFFFFFFF, f2 & 0xFFFFFFFF, 0, 0, 0,
                       len(header)) + header


def sync_list(records, count=None):
    out = struct.pack("<I", len(records) if count is None else count)
    for rowid, f1, f2, flags in records:
        out += struct.pack("<4I", rowid & 0xFFFFFFFF, f1 & 0xFFFFFFFF, f2 & 0xFFFFFFFF, flags)
    return out


def row_packets(form, data):
    """One row as (flags, payload, subflags) parts: the opening record, header and data chunks."""
    parts = [(0, b"", F_RECORD)]
    for bits, blob in ((0, form), (1, data)):
        chunk, first, some, last = ((F_HDR_CHUNK, F_HDR_FIRST, F_HDR_BYTES, F_HDR_LAST), (
            F_DATA_CHUNK, F_DATA_FIRST, F_DATA_BYTES, F_DATA_LAST))[bits]
        at = 0
        while True:
            piece = blob[at:at + MAX_PAYLOAD]
            sub = chunk | (first if at == 0 else 0) | (some if piece else 0)
            at += len(piece)
            if at >= len(blob):
                parts.append((0, piece, sub | last))
                break
            parts.append((0, piece, sub))
    return parts


def send_rows(send, rows):
    """Sends rows as data packets, the last closing with F_RECORD and LAST; the count sent."""
    parts = []
    for form, data in rows:
        parts += row_packets(form, data)
    for i, (_, payload, sub) in enumerate(parts):
        flags = F_DATA if i == 0 else F_MORE
        if i == len(parts) - 1:
            flags |= F_LAST
            sub |= F_RECORD
        send(flags, payload, sub)
    return len(rows)


def sync_tracks(port, path):
    """The desktop's side of a tracks synchronisation over its own SQLite table TRACKS_V1."""
    with socket.create_connection(("127.0.0.1", port)) as sock:
        return sync_tracks_on(sock, path)


def sync_tracks_on(sock, path):
    import sqlite3
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE IF NOT EXISTS TRACKS_V1 (F1 INTEGER, F2 INTEGER, HDR BLOB, "
               "DATA BLOB)")
    rows = db.execute("SELECT ROWID, F1, F2, HDR FROM TRACKS_V1").fetchall()
    local = [(rowid, f1, f2, SYNC_SEND) for rowid, f1, f2, _ in rows]
    t = Transfer(sock, DATABASE_PARSER, 0)
    t.send(F_BEGIN, sync_list(local))
    answer = t.expect(F_BEGIN)["payload"]
    count = struct.unpack_from("<I", answer)[0]
    assert count == len(local), (count, len(local))
    decided = [struct.unpack_from("<4I", answer, 4 + 16 * i) for i in range(count)]
    outgoing = []
    for rowid, f1, f2, flags in decided:
        if flags & SYNC_DELETE:
            db.execute("DELETE FROM TRACKS_V1 WHERE ROWID = ?", (rowid,))
        elif not flags & SYNC_INSTEP:
            hdr, data = db.execute("SELECT HDR, DATA FROM TRACKS_V1 WHERE ROWID = ?",
                                   (rowid,)).fetchone()
            outgoing.append((header_form(rowid, f1, f2, hdr or b""), data or b""))
    sent = send_rows(t.send, outgoing)
    t.send(F_END)
    received, hdr, data = 0, None, None

    def store():
        nonlocal received, hdr, data
        if hdr is not None and len(hdr) >= 28:
            _, f1, f2, _, _, _, n = struct.unpack_from("<7i", hdr)
            db.execute("INSERT INTO TRACKS_V1 (F1, F2, HDR, DATA) VALUES (?, ?, ?, ?)",
                       (f1, f2, hdr[28:28 + n], data or None))
            received += 1
        hdr = data = None
    while True:
        got = read_packet(sock)
        if got["flags"] & F_CANCEL:
            raise Cancelled()
        if got["flags"] & F_END:
            break
        sub = got["subflags"]
        if sub & F_HDR_CHUNK:
            hdr = (b"" if sub & F_HDR_FIRST or hdr is None else hdr) + got["payload"]
        elif sub & F_DATA_CHUNK:
            data = (b"" if sub & F_DATA_FIRST or data is None else data) + got["payload"]
        if sub & F_RECORD:
            store()
    db.commit()
    db.close()
    print("SENT %d RECEIVED %d" % (sent, received))
    return 0


def db_streams():
    """The desktop's side of tracks synchronisations as byte streams, well formed and odd."""
    def sync(pid, records, rows, count=None, raw=()):
        out = packet(DATABASE_PARSER, pid, 0, F_BEGIN, sync_list(records, count))
        num = 1

        def send(flags, payload, sub):
            nonlocal out, num
            out += packet(DATABASE_PARSER, pid, num, flags, payload, subflags=sub)
            num += 1
        send_rows(send, rows)
        for flags, payload, sub in raw:
            send(flags, payload, sub)
        return out + packet(DATABASE_PARSER, pid, num, F_END)
    good = track_header("Desk")
    points = struct.pack("<6I", 1000, 5, 6, 1001, 7, 8)
    return {
        "db_empty": sync(1, [], []),
        "db_row": sync(2, [(4, 300, 20, SYNC_SEND)], [(header_form(4, 300, 20, good), points)]),
        "db_two": sync(3, [(1, 1, 1, SYNC_SEND), (2, 2, 2, SYNC_SEND)],
                       [(header_form(1, 1, 1, good), points),
                        (header_form(2, 2, 2, track_header("Gone", True)), b"")]),
        "db_badheader": sync(0, [], [(header_form(5, 5, 5, b"\x55" * 40), points),
                                     (header_form(6, 6, 6, good)[:20], points)]),
        "db_longform": sync(1, [], [(header_form(7, 7, 7, good)[:28] + b"\xff\xff\x00\x00", b"")]),
        "db_count": sync(2, [(1, 1, 1, SYNC_SEND)], [], count=3000),
        "db_chunks": sync(3, [], [], raw=[(F_DATA, b"x" * 100, F_HDR_CHUNK | F_HDR_BYTES),
                                          (F_MORE, b"y" * 50, F_DATA_CHUNK | F_DATA_BYTES),
                                          (F_MORE | F_LAST, b"", F_RECORD)]),
    }


def desktop(port, path, name, db):
    """The desktop companion in a synchronisation: listens on 127.0.0.1:PORT ("READY"), takes
    the device's call, sends it a file and brings the tracks into step ("FILE <status>", then
    "SENT n RECEIVED m"), and waits until the device ends the connection ("CLOSED")."""
    sock = accept_one(port, 120)
    with sock:
        sock.settimeout(60)
        print("CALLED", flush=True)
        status = send_file_on(sock, path, name)
        print("FILE %d" % status, flush=True)
        if status:
            return status
        sync_tracks_on(sock, db)
        sys.stdout.flush()
        sock.settimeout(120)
        try:
            while sock.recv(4096):
                pass
        except ConnectionResetError:
            pass
        print("CLOSED", flush=True)
    return 0


def desktop_file(port, path, name, option=""):
    """The desktop hands the device one file when it calls, then hangs up. The status is printed
    only once the device has closed its end, so its side of the transfer is over by then."""
    sock = accept_one(port, 120)
    with sock:
        sock.settimeout(60)
        print("CALLED", flush=True)
        try:
            status = send_file_on(sock, path, name, option)
            sock.shutdown(socket.SHUT_WR)
            while sock.recv(4096):
                pass
        except (OSError, EOFError):
            status = 4
    print("FILE %d" % status, flush=True)
    return status


def desktop_silent(port, count):
    """A desktop that takes the device's call and then says nothing (or a header's start)."""
    sock = accept_one(port, 120)
    with sock:
        sock.settimeout(120)
        print("CALLED", flush=True)
        sock.sendall(packet(FILE_PARSER, 1, 0, F_BEGIN, mode=FILE_SEND)[:count])
        try:
            while sock.recv(4096):
                pass
        except ConnectionResetError:
            pass
    print("CLOSED", flush=True)
    return 0


def raw_send(port, path):
    """The floor of a file transfer: the file's bytes alone into a connection."""
    with open(path, "rb") as source:
        data = source.read()
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        sock.sendall(data)
    return 0


def hostile_streams():
    """Named byte streams that a broken or hostile desktop could send."""
    text = text_payload("hostile")
    return {
        "text": packet(CHAR_MESSAGE, 7, 0, F_BEGIN) + packet(CHAR_MESSAGE, 7, 1, F_DATA | F_LAST, text)
        + packet(CHAR_MESSAGE, 7, 2, F_END),
        "badchecksum": packet(CHAR_MESSAGE, 8, 0, F_BEGIN, good=False)
        + packet(CHAR_MESSAGE, 8, 0, F_BEGIN),
        "duplicate": packet(CHAR_MESSAGE, 9, 0, F_BEGIN) + packet(CHAR_MESSAGE, 9, 0, F_BEGIN),
        "notfirst": packet(CHAR_MESSAGE, 10, 5, F_DATA, text),
        "unknowntype": packet(9, 11, 0, F_BEGIN) + packet(0xFFFFFFFF, 12, 0, F_DATA, b"x"),
        "beginanddata": packet(CHAR_MESSAGE, 13, 0, F_BEGIN | F_DATA | F_LAST, text),
        "moreonly": packet(CHAR_MESSAGE, 14, 0, F_MORE, text) + packet(CHAR_MESSAGE, 14, 1, F_MORE,
                                                                       b"\x41\x00" * 1200)
        + packet(CHAR_MESSAGE, 14, 2, F_LAST | F_CANCEL | F_ITEM),
        "unterminated": packet(CHAR_MESSAGE, 15, 0, F_DATA | F_LAST, b"\x42\x00" * 3000 + b"\x43"),
        "othertypes": b"".join(packet(t, 16 + t, 0, F_BEGIN) + packet(t, 16 + t, 1, F_DATA | F_LAST,
                                                                       b"\x01\x00\x00\x00" * 8)
                               + packet(t, 16 + t, 2, F_END) for t in (1, 2, 4, 6)),
        "truncated": packet(CHAR_MESSAGE, 30, 0, F_DATA | F_LAST, text)[:60],
        "oversize": HEADER.pack(b"QTPX", 0, bytes(8), CHAR_MESSAGE, 31, 0, F_DATA, MAX_PAYLOAD + 1,
                                0, 0, bytes(4)),
    }


def hostile(port):
    streams = hostile_streams()
    order = ["badchecksum", "duplicate", "notfirst", "unknowntype", "beginanddata", "unterminated",
             "oversize"]
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        for name in order:
            sock.sendall(streams[name])
        # The device ends the connection at the oversized header; wait for it.
        sock.settimeout(20)
        try:
            while sock.recv(4096):
                pass
        except (ConnectionResetError, socket.timeout):
            pass
    return 0


def write_checksums(path, count, seed):
    rng = random.Random(seed)
    with open(path, "wb") as out:
        for _ in range(count):
            size = rng.choice([0, 1, 2, 3, rng.randrange(64), rng.randrange(MAX_PAYLOAD + 1)])
            payload = rng.randbytes(size)
            out.write(packet(rng.randrange(1 << 32), rng.randrange(1 << 32), rng.randrange(1 << 32),
                             rng.randrange(1 << 32), payload, rng.randrange(1 << 32),
                             rng.randrange(1 << 32)))
    return 0


def file_streams():
    """The desktop's side of file transfers as byte streams, well formed and hostile."""
    def transfer(pid, mode, first, chunks=(), last_on_first=False):
        out = packet(FILE_PARSER, pid, 0, F_BEGIN, mode=mode)
        flags = F_DATA | (F_LAST | F_COMMAND if last_on_first else 0)
        out += packet(FILE_PARSER, pid, 1, flags, first, mode=mode)
        num = 2
        for i, (subflags, chunk) in enumerate(chunks):
            more = F_MORE | (F_LAST if i == len(chunks) - 1 else 0)
            out += packet(FILE_PARSER, pid, num, more, chunk, mode=mode, subflags=subflags)
            num += 1
        return out + packet(FILE_PARSER, pid, num, F_END, mode=mode)
    data = bytes(range(256)) * 140  # two chunks of one block
    return {
        "file_send": transfer(1, FILE_SEND, first_file_packet("pc.bin", "dev.bin", len(data)),
                              file_chunks(data)),
        "file_empty": transfer(2, FILE_SEND, first_file_packet("pc.bin", "empty.bin", 0)),
        "file_delete": transfer(3, FILE_DELETE, first_file_packet("", "dev.bin", 0), (), True),
        "file_request": transfer(0, FILE_REQUEST, first_file_packet("back.bin", "dev.bin", 0), (),
                                 True),
        "file_parent": transfer(1, FILE_SEND, first_file_packet("pc.bin", "../x", 4),
                                [(BLOCK_BEGIN | BLOCK_DATA | BLOCK_END | FILE_END, b"abcd")]),
        "file_absolute": transfer(2, FILE_DELETE, first_file_packet("", "/etc/passwd", 0), (),
                                  True),
        "file_unterminated": transfer(3, FILE_SEND, b"\x41\x00" * 512 + bytes(12)),
        "file_chunkorder": transfer(1, FILE_SEND, first_file_packet("pc.bin", "order.bin", 8),
                                    [(BLOCK_DATA, b"abcd"), (BLOCK_BEGIN | BLOCK_DATA, b"efgh"),
                                     (BLOCK_BEGIN | BLOCK_DATA, b"ijkl")]),
        "file_short": transfer(2, FILE_SEND, b"short"),
        "file_cut": transfer(3, FILE_SEND, first_file_packet("pc.bin", "dev.bin", len(data)),
                             file_chunks(data)[:1])[:-48],
        "file_overdeclared": transfer(1, FILE_SEND,
                                      first_file_packet("pc.bin", "dev.bin", 0xFFFFFFFF),
                                      file_chunks(data)),
        "file_underdeclared": transfer(2, FILE_SEND, first_file_packet("pc.bin", "dev.bin", 10),
                                       file_chunks(data)),
        **{key: stream for key, (stream, _) in session_streams("dev.bin").items()},
    }


SESSION_A = bytes(range(0x41, 0x41 + 39))  # 39 bytes each, told apart at every offset
SESSION_B = bytes(range(0x61, 0x61 + 39))
SESSION_IDS = {"a": 101, "b": 202}


def session_streams(name):
    """Sessions of two transfers, a and b, to the one file NAME, whose packets interleave on one
    connection, as a desktop that retries a stalled upload under a new id sends them. Each is
    (the bytes, what NAME holds once the device has taken them): the last whole transfer."""
    class Sender:
        def __init__(self, pid):
            self.pid, self.num, self.out = pid, 0, []

        def __call__(self, flags, payload=b"", subflags=0):
            self.out.append(packet(FILE_PARSER, self.pid, self.num, flags, payload, FILE_SEND,
                                   subflags))
            self.num += 1
            return self.out[-1]

    def session(steps):
        """steps: (transfer, what, argument): "first" declares a size, "chunk" sends the
        transfer's bytes from..to as one block (the last one ending the file), "end",
        "cancel"."""
        senders = {key: Sender(pid) for key, pid in SESSION_IDS.items()}
        out = b""
        for key, what, arg in steps:
            send = senders[key]
            if what == "first":
                out += send(F_BEGIN) + send(F_DATA, first_file_packet("pc.bin", name, arg))
            elif what == "chunk":
                data, start, stop, last = arg
                flags = BLOCK_BEGIN | BLOCK_DATA | BLOCK_END | (FILE_END if last else 0)
                out += send(F_MORE | (F_LAST if last else 0), data[start:stop], flags)
            elif what == "end":
                out += send(F_END)
            else:
                out += send(F_CANCEL)
        return out
    a, b = SESSION_A, SESSION_B
    return {
        # a's whole file of 10 bytes, then b begins on the same file before a's END.
        "session_begin_before_end": (session([
            ("a", "first", 10), ("a", "chunk", (a, 0, 10, True)), ("b", "first", 39),
            ("a", "end", None)]), a[:10]),
        # The blocks of a and b alternate; both end whole, b last.
        "session_interleaved": (session([
            ("a", "first", 39), ("a", "chunk", (a, 0, 20, False)), ("b", "first", 39),
            ("b", "chunk", (b, 0, 20, False)), ("a", "chunk", (a, 20, 39, True)),
            ("a", "end", None), ("b", "chunk", (b, 20, 39, True)), ("b", "end", None)]), b),
        # The retry b is half-way when the desktop cancels the stalled a.
        "session_cancel_other": (session([
            ("a", "first", 39), ("a", "chunk", (a, 0, 20, False)), ("b", "first", 39),
            ("b", "chunk", (b, 0, 20, False)), ("a", "cancel", None),
            ("b", "chunk", (b, 20, 39, True)), ("b", "end", None)]), b),
        # b declares an empty file and ends while a is half-way; a then ends whole.
        "session_empty_between": (session([
            ("a", "first", 39), ("a", "chunk", (a, 0, 20, False)), ("b", "first", 0),
            ("b", "end", None), ("a", "chunk", (a, 20, 39, True)), ("a", "end", None)]), a),
    }


def desktop_session(port, name, which, expected_path):
    """The desktop sends one session of session_streams when the device calls, hangs up, and
    reports each transfer's last answer once the device has closed its end."""
    stream, expected = session_streams(name)[which]
    with open(expected_path, "wb") as out:
        out.write(expected)
    answers = {pid: "NONE" for pid in SESSION_IDS.values()}
    sock = accept_one(port, 120)
    with sock:
        sock.settimeout(60)
        print("CALLED", flush=True)
        sock.sendall(stream)
        sock.shutdown(socket.SHUT_WR)
        try:
            while True:
                got = read_packet(sock)
                if got["type"] == FILE_PARSER and got["id"] in answers:
                    if got["flags"] & F_CANCEL:
                        answers[got["id"]] = "CANCEL"
                    elif got["flags"] & F_END and answers[got["id"]] != "CANCEL":
                        answers[got["id"]] = "END"
        except (EOFError, ConnectionResetError):
            pass
    print("SESSION " + " ".join("%s=%s" % (key, answers[pid])
                                for key, pid in SESSION_IDS.items()), flush=True)
    return 0


def write_corpus(folder, streams=None):
    os.makedirs(folder, exist_ok=True)
    for name, data in (streams or hostile_streams()).items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return 0


def main(argv):
    if len(argv) >= 4 and argv[0] == "checksums":
        return write_checksums(argv[1], int(argv[2]), int(argv[3]))
    if len(argv) >= 3 and argv[0] == "send-text":
        return send_text(int(argv[1]), argv[2])
    if len(argv) >= 2 and argv[0] == "recv-text":
        return recv_text(int(argv[1]))
    if len(argv) >= 2 and argv[0] == "hostile":
        return hostile(int(argv[1]))
    if len(argv) >= 2 and argv[0] == "corpus":
        return write_corpus(argv[1])
    if len(argv) >= 2 and argv[0] == "file-corpus":
        return write_corpus(argv[1], file_streams())
    if len(argv) >= 2 and argv[0] == "maps-corpus":
        return write_corpus(argv[1], maps_streams())
    if len(argv) >= 2 and argv[0] == "poi-corpus":
        return write_corpus(argv[1], poi_streams())
    if len(argv) >= 2 and argv[0] == "db-corpus":
        return write_corpus(argv[1], db_streams())
    if len(argv) >= 3 and argv[0] == "sync-tracks":
        return sync_tracks(int(argv[1]), argv[2])
    if len(argv) >= 2 and argv[0] == "sync-pois":
        return sync_pois(int(argv[1]), len(argv) > 2 and argv[2] == "replace")
    if len(argv) >= 3 and argv[0] == "raw-send":
        return raw_send(int(argv[1]), argv[2])
    if len(argv) >= 3 and argv[0] == "query-maps":
        return query_maps(int(argv[1]), int(argv[2], 0), argv[3] if len(argv) > 3 else None)
    if len(argv) >= 4 and argv[0] == "send-file":
        return send_file(int(argv[1]), argv[2], argv[3], argv[4] if len(argv) > 4 else "")
    if len(argv) >= 5 and argv[0] == "desktop":
        return desktop(int(argv[1]), argv[2], argv[3], argv[4])
    if len(argv) >= 4 and argv[0] == "desktop-file":
        return desktop_file(int(argv[1]), argv[2], argv[3], argv[4] if len(argv) > 4 else "")
    if len(argv) >= 3 and argv[0] == "desktop-silent":
        return desktop_silent(int(argv[1]), int(argv[2]))
    if len(argv) >= 5 and argv[0] == "desktop-session":
        return desktop_session(int(argv[1]), argv[2], argv[3], argv[4])
    if len(argv) >= 4 and argv[0] == "get-file":
        return get_file(int(argv[1]), argv[2], argv[3])
    if len(argv) >= 3 and argv[0] == "delete-file":
        return 0 if command(int(argv[1]), FILE_DELETE, argv[2]) == 0 else 3
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
