#!/usr/bin/python3
"""Fake STUN server (RFC 5389 Binding only), standard library only.

Answers each Binding request with a Binding success response carrying a SOFTWARE attribute
(5 bytes, padded) and then XOR-MAPPED-ADDRESS of the sender, or of --mapped host:port.
--wrong-transaction first answers each request once with a transaction ID that was never asked.
Prints its port on the first line and "request" for each request; ends when stdin closes.
Binds 127.0.0.1 only.
"""
import argparse
import os
import socket
import struct
import sys
import threading

COOKIE = 0x2112A442


def response(transaction, host, port):
    software = b"fake!"
    attributes = struct.pack(">HH", 0x8022, len(software)) + software + b"\0" * 3
    xport = port ^ (COOKIE >> 16)
    xaddr = struct.unpack(">I", socket.inet_aton(host))[0] ^ COOKIE
    attributes += struct.pack(">HHBBHI", 0x0020, 8, 0, 1, xport, xaddr)
    return struct.pack(">HHI", 0x0101, len(attributes), COOKIE) + transaction + attributes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mapped")
    parser.add_argument("--wrong-transaction", action="store_true")
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        data, sender = sock.recvfrom(2048)
        if len(data) < 20 or struct.unpack_from(">HHI", data) != (1, 0, COOKIE):
            continue
        print("request", flush=True)
        host, port = sender
        if args.mapped:
            host, port = args.mapped.rsplit(":", 1)
            port = int(port)
        if args.wrong_transaction:
            sock.sendto(response(b"\xee" * 12, "10.9.8.7", 4242), sender)
        sock.sendto(response(data[8:20], host, port), sender)


if __name__ == "__main__":
    main()
