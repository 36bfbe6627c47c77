#!/usr/bin/env python3
"""Writes the seed inputs of the http_response fuzz target into fuzz/corpus/http_response/.

Each seed is the four bytes HttpResponseFuzzer.cpp reads first (flags, a seed for the pieces, the
caps) followed by a response as a server sends it.

    fuzz/make_http_response_seeds.py        (run from anywhere; rewrites the seeds)
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "http_response")

# Flags: the end of the connection, and the largest piece.
CLOSED, CLOSE_NOTIFY, TLS_CUT, NO_END = 0, 1, 2, 3
PIECE_1, PIECE_7, PIECE_64, PIECE_4096 = (i << 2 for i in range(4))
# Caps: head, line and body caps as the client has them (the last of each list in the harness).
CLIENT_CAPS = 0x3F
SMALL_CAPS = 0x00 | (1 << 2) | (2 << 4)  # head 64, line 32, body 1000


def seed(name, response, end=CLOSED, piece=PIECE_7, caps=CLIENT_CAPS, split=0x1234):
    data = bytes([end | piece, split & 0xFF, split >> 8, caps]) + response
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def head(status="200 OK", *fields):
    text = "HTTP/1.1 " + status + "\r\n" + "".join(f + "\r\n" for f in fields) + "\r\n"
    return text.encode("latin-1")


BODY = b"#version=3.2.0.4\r\n#url=https://example.invalid/xqz-config\r\n"


def chunked(pieces, extensions=None, trailer=b""):
    out = b""
    for i, piece in enumerate(pieces):
        ext = extensions[i] if extensions else b""
        out += b"%x" % len(piece) + ext + b"\r\n" + piece + b"\r\n"
    return out + b"0\r\n" + trailer + b"\r\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))

    seed("content-length", head("200 OK", "Content-Length: %d" % len(BODY), "Content-Type: text/plain") + BODY)
    seed("content-length-bytes-after", head("200 OK", "Content-Length: 5") + b"helloEXTRA")
    seed("content-length-zero", head("200 OK", "Content-Length: 0"))
    seed("content-length-repeated", head("200 OK", "Content-Length: 5", "content-length:5") + b"hello")
    seed("content-length-conflicting", head("200 OK", "Content-Length: 5", "Content-Length: 6") + b"hello!")
    seed("content-length-not-a-number", head("200 OK", "Content-Length: 5, 5") + b"hello")
    seed("content-length-too-large", head("200 OK", "Content-Length: 1000001") + b"x" * 64, caps=SMALL_CAPS)
    seed("content-length-cut", head("200 OK", "Content-Length: 100") + b"x" * 40, end=TLS_CUT)
    seed("chunked", head("200 OK", "Transfer-Encoding: chunked") + chunked([BODY[:10], BODY[10:]]))
    seed("chunked-extensions-trailer",
         head("200 OK", "Transfer-Encoding: Chunked", "Trailer: X-Sum")
         + chunked([b"hello", b" world"], [b";name=value", b' ; q="a;b"'], b"X-Sum: 42\r\nX-Other: 1\r\n"),
         piece=PIECE_1)
    seed("chunked-bare-line-feeds", head("200 OK", "Transfer-Encoding: chunked") + b"5\nhello\n0\n\n")
    seed("chunked-uppercase-hex", head("200 OK", "Transfer-Encoding: chunked")
         + b"A\r\n0123456789\r\n0000\r\n\r\n")
    # The edges of the numbers: 15 hexadecimal digits of chunk size and 18 decimal digits of length
    # are taken, one more is not.
    seed("chunked-size-15-digits", head("200 OK", "Transfer-Encoding: chunked")
         + b"00000000000000A\r\n0123456789\r\n0\r\n\r\n")
    seed("chunked-size-16-digits", head("200 OK", "Transfer-Encoding: chunked")
         + b"000000000000000A\r\n0123456789\r\n0\r\n\r\n")
    seed("content-length-18-digits", head("200 OK", "Content-Length: 000000000000000005") + b"hello")
    seed("content-length-19-digits", head("200 OK", "Content-Length: 0000000000000000005") + b"hello")
    seed("chunked-and-length", head("200 OK", "Transfer-Encoding: chunked", "Content-Length: 3")
         + chunked([b"hello"]))
    seed("chunked-without-last-chunk", head("200 OK", "Transfer-Encoding: chunked") + b"5\r\nhello\r\n",
         end=CLOSE_NOTIFY)
    seed("chunked-long-extension", head("200 OK", "Transfer-Encoding: chunked")
         + b"5;" + b"e" * 40 + b"\r\nhello\r\n0\r\n\r\n", caps=SMALL_CAPS)
    seed("chunked-data-without-line-break", head("200 OK", "Transfer-Encoding: chunked")
         + b"5\r\nhelloX\r\n0\r\n\r\n")
    seed("transfer-coding-gzip", head("200 OK", "Transfer-Encoding: gzip, chunked") + chunked([b"hello"]))
    seed("until-close-notify", head("200 OK", "Connection: close") + BODY, end=CLOSE_NOTIFY)
    seed("until-close-plain", head("200 OK", "Connection: close") + BODY, end=CLOSED)
    seed("until-close-cut", head("200 OK") + BODY, end=TLS_CUT)
    seed("continue-then-200", head("100 Continue") + head("200 OK", "Content-Length: 5") + b"hello",
         piece=PIECE_1)
    seed("early-hints-then-chunked", head("103 Early Hints", "Link: </a.css>; rel=preload")
         + head("200 OK", "Transfer-Encoding: chunked") + chunked([b"abc"]))
    seed("no-content-204", head("204 No Content"))
    seed("partial-content-206", head("206 Partial Content", "Content-Range: bytes 0-4/100", "Content-Length: 5")
         + b"hello")
    seed("created-201", head("201 Created", "Content-Length: 5") + b"hello")
    seed("not-found-404", head("404 Not Found", "Content-Length: 9") + b"not found")
    seed("redirect-302", head("302 Found", "Location: https://example.invalid/other", "Content-Length: 0"))
    seed("gzip", head("200 OK", "Content-Encoding: gzip", "Content-Length: 5") + b"\x1f\x8b\x08\x00\x00")
    seed("x-gzip-in-capitals", head("200 OK", "Content-Encoding: X-GZIP", "Content-Length: 5") + b"hello")
    seed("gzip-identity-list", head("200 OK", "Content-Encoding: gzip, identity", "Content-Length: 5") + b"hello")
    seed("identity", head("200 OK", "Content-Encoding: Identity", "Content-Length: 5") + b"hello")
    seed("set-cookie", head("200 OK", "Set-Cookie: a=1; Path=/", "Set-Cookie: b=2", "Content-Length: 2") + b"ok")
    seed("http-1-0-bare-line-feeds", b"HTTP/1.0 200 OK\nContent-Length: 2\n\nok")
    seed("not-http", b"ICY 200 OK\r\n\r\nstream")
    seed("status-not-three-digits", b"HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\nok")
    seed("head-cut", b"HTTP/1.1 200 OK\r\nContent-Len", end=CLOSE_NOTIFY)
    seed("head-over-cap", head("200 OK", "X-Long: " + "a" * 100, "Content-Length: 2") + b"ok", caps=SMALL_CAPS)
    seed("nothing", b"", end=TLS_CUT)
    seed("no-end-yet", head("200 OK", "Transfer-Encoding: chunked") + b"5\r\nhel", end=NO_END)
    seed("obs-fold-and-spaces", b"HTTP/1.1 200 OK\r\n Content-Length : 2 \r\n\tX: y\r\n\r\nok")


if __name__ == "__main__":
    main()
