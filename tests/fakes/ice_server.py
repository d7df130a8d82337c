#!/usr/bin/python3
"""Fake ICE server, standard library only (node_wire.py holds the format).

Answers an ICEServerQuery for the peer ID --domain-id with ICEServerPeerInformation: that ID and
the domain's public and local sockets (--public host:port, --local host:port). Queries for other
peers get peer information for a different ID when --mismatch is given, else no answer.
Prints its port, then "query <client id> <peer id>" per query; ends when stdin closes.
Binds 127.0.0.1 only.
"""
import argparse
import os
import socket
import sys
import threading
import uuid

import node_wire as wire


def split(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domain-id", required=True)
    parser.add_argument("--public", required=True)
    parser.add_argument("--local", required=True)
    parser.add_argument("--mismatch", action="store_true")
    args = parser.parse_args()
    domain_id = uuid.UUID(args.domain_id)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        data, sender = sock.recvfrom(2048)
        packet = wire.parse(data)
        if packet is None or packet.type_name != "ICEServerQuery":
            continue
        try:
            r = wire.Reader(packet.payload)
            client_id = r.uuid()
            r.address()
            r.address()
            peer_id = r.uuid()
        except ValueError:
            print("malformed", flush=True)
            continue
        print("query %s %s" % (client_id, peer_id), flush=True)
        answer_id = peer_id if peer_id == domain_id else (uuid.uuid4() if args.mismatch else None)
        if answer_id is None:
            continue
        payload = answer_id.bytes + wire.address(*split(args.public)) + wire.address(*split(args.local))
        sock.sendto(wire.build("ICEServerPeerInformation", payload), sender)


if __name__ == "__main__":
    main()
