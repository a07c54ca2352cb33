"""Styled texts for the browser check, and what a browser must show for them.

A text is a list of runs in fmhost's form ({"text", "face", "size", "color",
"font"}).  The generator plants web addresses between word separators, so that
each one must come out as one link; expected_blocks() tells, for a paragraph
format, the text each paragraph must hold and which of its units are bold.
"""

import re

BOLD, ITALIC, UNDERLINE, SUPERSCRIPT, SUBSCRIPT, UNNAMED = 0x0100, 0x0200, 0x0400, 0x0004, 0x0008, 0x0800

WORDS = [
    "garden", "Newsletter", "tulips", "a", "of", "the", "Spring", "2024", "10:30", "x+y=z", "e-mail",
    "café", "naïve", "Straße", "crème brûlée", "½", "©", "Ünïcödé", "€5",
    "λόγος", "Καλημέρα", "中文", "早上好", "世界！", "日本語", "한국어",
    "一丁上", "ĀĂĄ", "ĐĒ",  # every unit's low byte is below 0x15, and still each one is visible
    "😀", "👍🏽", "🎉🌍", "𝔘𝔫𝔦",
    "(www.no-link.example)", "x=http://no-link.example", "«www.no-link.example»",  # no link starts here
    "<b>", "a&b", "\"quoted\"", "it's", "x > y", "&amp;", "<!--", "]]>",
]
SPACES = [" ", " ", " ", "  ", "\t", " \t "]
BREAKS = ["\r", "\n", "\r\n", "\r\r", "\r\r\r", "\n\n"]
COLOURS = ["#000000", "#000000", "#cc0000", "#0000ff", "#2e6b30", "#808080"]
SIZES = [12, 12, 9, 10, 14, 18, 24]
FACES = [0, 0, 0, BOLD, BOLD, ITALIC, BOLD | ITALIC, UNDERLINE, SUPERSCRIPT, SUBSCRIPT, BOLD | UNDERLINE, UNNAMED]


TRAILING_PUNCTUATION = ".,:;!?"


def address(rng, modern):
    """An address as written, and the text of its link."""
    n = rng.randrange(1000)
    written = rng.choice([
        "www.garden%d.example" % n,
        "www.shop.example/item?id=%d&lang=en" % n,
        "http://club%d.example/news" % n,
        "http://www.example.org/a_(b)/%d." % n,
        "www.example.org/%d/caf\u00e9" % n,
    ] + ([
        "https://club%d.example/news," % n,
        "https://www.example.org/%d/a_(b)" % n,
        "(see https://example.org/%d)" % n,
        "mailto:club%d@garden.example" % n,
        "o'brien+%d@mail.garden.example!" % n,
        "club%d@garden.example." % n,
    ] if modern else []))
    link = written[len("(see "):] if written.startswith("(see ") else written
    return written, modern_link_text(link) if modern else link


def modern_link_text(written):
    """What a modern link keeps of an address: no trailing punctuation, no unmatched ")"."""
    unmatched = written.count(")") - written.count("(")
    while written:
        if written[-1] in TRAILING_PUNCTUATION:
            written = written[:-1]
        elif written[-1] == ")" and unmatched > 0:
            written, unmatched = written[:-1], unmatched - 1
        else:
            break
    return written


# Characters that a standards-mode page (encoding flag 16) shows as U+FFFD.
FORBIDDEN = ["\u0001", "\u0007", "\u000b", "\u001f", "\u007f", "\u0085", "\u009f", "\ufdd0", "\ufffe", "\uffff"]


def tokens(rng, count, modern, forbidden):
    """(text, link text or None) pairs; an address always stands between separators."""
    out = []
    for _ in range(count):
        roll = rng.random()
        if roll < 0.12:
            written, link = address(rng, modern)
            out += [(" ", None), (written, link), (rng.choice([" ", "\r", "\t"]), None)]
        elif roll < 0.22:
            out.append((rng.choice(BREAKS), None))
        elif roll < 0.45:
            out.append((rng.choice(SPACES), None))
        elif forbidden and roll < 0.52:
            out.append((rng.choice(FORBIDDEN), None))
        else:
            out.append((rng.choice(WORDS), None))
    return out


def generate(rng, modern=False, forbidden=False):
    """One styled text: (runs, the texts of the links it holds in order).

    With modern, the addresses of modern links (encoding flag 8) are planted
    too; with forbidden, characters that a standards-mode page may not hold.
    """
    pieces = tokens(rng, rng.randrange(1, 30), modern, forbidden)
    runs, links, i = [], [], 0
    while i < len(pieces):
        take = rng.randrange(1, 6)
        chunk = pieces[i:i + take]
        i += take
        run = {"text": "".join(text for text, _ in chunk)}
        face, size, colour, font = rng.choice(FACES), rng.choice(SIZES), rng.choice(COLOURS), rng.randrange(3)
        if face:
            run["face"] = face
        if size != 12:
            run["size"] = size
        if colour != "#000000":
            run["color"] = colour
        if font:
            run["font"] = font
        runs.append(run)
        links += [link for _, link in chunk if link]
    return runs, links


def units(text):
    return len(text.encode("utf-16-le")) // 2


def is_visible(character):
    return ord(character) >= 0x15


def separator_for(paragraph_format):
    return {0: None, 1: "\r", 2: "\r\r"}[paragraph_format]


def expected_blocks(runs, paragraph_format, skip_control_only=False, standards_mode=False):
    """For each paragraph: (its text as the DOM holds it, one bold flag per UTF-16 unit).

    The DOM holds a CR as an LF, and on a standards-mode page U+FFFD for
    each of FORBIDDEN.  A flag is "1" or "0", or "?" where it is
    not decided by its own run: a piece without a visible character keeps
    whatever markup is open when control-only pieces are skipped.
    """
    text = "".join(run["text"] for run in runs)
    bold = []
    for run in runs:
        bold += [bool(run.get("face", 0) & BOLD)] * len(run["text"])
    run_of = []
    for index, run in enumerate(runs):
        run_of += [index] * len(run["text"])

    separator = separator_for(paragraph_format)
    spans, start = [], 0
    while separator:
        found = text.find(separator, start)
        if found < 0:
            break
        spans.append((start, found))
        start = found + len(separator)
    spans.append((start, len(text)))

    blocks = []
    for begin, end in spans:
        flags = []
        position = begin
        while position < end:  # one piece: the rest of the paragraph within one run
            piece_end = position
            while piece_end < end and run_of[piece_end] == run_of[position]:
                piece_end += 1
            undecided = skip_control_only and not any(is_visible(c) for c in text[position:piece_end])
            for k in range(position, piece_end):
                mark = "?" if undecided else "1" if bold[k] else "0"
                flags.append(mark * units(text[k]))
            position = piece_end
        shown = text[begin:end].replace("\r", "\n")
        if standards_mode:
            shown = "".join("\ufffd" if c in FORBIDDEN else c for c in shown)
        blocks.append((shown, "".join(flags)))
    return blocks


def visible_lines(text):
    """Text as a browser renders it with collapsing white space: one entry per line."""
    return [" ".join(word for word in re.split(r"[ \t\f]+", line) if word)
            for line in text.replace("\r", "\n").split("\n")]
