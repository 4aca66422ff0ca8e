#!/usr/bin/env python3
"""Writes a stream of the kind a board sends, for bench/stream_versus_minicom.sh.

usage: realistic_stream.py ansi|plain BYTES FILE

ansi: screens of block art in changing colours, positioned menus, scrolling coloured text
and a clock kept up to date in the corner; plain: lines of text ending in CR LF. Every
screenful shows "KORVELT streams ANSI" (the watcher's sign that the stream has begun), and
the stream ends with the line "KORVELT stream ends". The same arguments give the same bytes."""

import random
import sys

SIGN = "KORVELT streams ANSI"
END = "\x1b[0m\r\nKORVELT stream ends\r\n"
WORDS = ("the quick brown fox jumps over a lazy dog message area file base sysop node "
         "upload download bulletin door game echo mail netmail new scan read reply").split()


def line_of_words(rng, width):
    words = []
    while sum(len(w) + 1 for w in words) < width - 10:
        words.append(rng.choice(WORDS))
    return " ".join(words)


def block_art(rng):
    out = ["\x1b[2J\x1b[1;1H\x1b[0;1;37;44m " + SIGN + " \x1b[0m\r\n"]
    shades = "\xb0\xb1\xb2\xdb\xdc\xdf\xdd\xde "
    for _ in range(22):
        row = []
        column = 0
        while column < 79:
            run = rng.randint(1, 8)
            row.append(f"\x1b[{rng.choice((0, 1))};{30 + rng.randrange(8)};{40 + rng.randrange(8)}m")
            row.append(rng.choice(shades) * min(run, 79 - column))
            column += run
        out.append("".join(row) + "\x1b[0m\r\n")
    return "".join(out)


def menu(rng):
    out = ["\x1b[2J\x1b[1;1H\x1b[1;33m" + SIGN + "\x1b[0m"]
    for i, item in enumerate(("Message areas", "File areas", "Doors", "Bulletins", "Who is on",
                              "Your settings", "Chat with the sysop", "Goodbye")):
        row, column = 4 + i * 2, 10 + (i % 2) * 35
        out.append(f"\x1b[{row};{column}H\x1b[1;36m[\x1b[1;37m{chr(65 + i)}\x1b[1;36m] \x1b[0;32m{item}")
    out.append("\x1b[22;1H\x1b[0;35mCommand (? for help): \x1b[0m")
    return "".join(out)


def scrolling_text(rng):
    out = ["\x1b[0m\r\n\x1b[1;32m" + SIGN + "\x1b[0m\r\n"]
    for _ in range(30):
        colour = f"\x1b[{rng.choice((0, 1))};{31 + rng.randrange(7)}m" if rng.random() < 0.3 else ""
        out.append(colour + line_of_words(rng, rng.randint(40, 79)) + "\r\n")
    return "".join(out)


def clock(rng):
    t = rng.randrange(86400)
    return f"\x1b[s\x1b[1;70H\x1b[1;37;41m{t // 3600:02}:{t // 60 % 60:02}:{t % 60:02}\x1b[0m\x1b[u"


def ansi_pieces(rng):
    while True:
        for piece in (block_art, clock, menu, clock, scrolling_text, clock):
            yield piece(rng)


def plain_pieces(rng):
    n = 0
    while True:
        n += 1
        yield (SIGN if n % 10 == 0 else line_of_words(rng, rng.randint(30, 79))) + "\r\n"


def main():
    kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(30)
    pieces = ansi_pieces(rng) if kind == "ansi" else plain_pieces(rng)
    body = size - len(END)
    chunks, total = [], 0
    for piece in pieces:
        if total + len(piece) > body:
            break
        chunks.append(piece)
        total += len(piece)
    # Whole pieces only, so that no sequence is cut; dots make up the size.
    text = "".join(chunks) + "\x1b[0m" + "." * max(body - total - 4, 0) + END
    with open(path, "wb") as out:
        out.write(text.encode("latin-1"))


if __name__ == "__main__":
    main()
