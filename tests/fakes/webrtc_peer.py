#!/usr/bin/python3
"""A browser-like WebRTC client on aiortc: it signals through the web-socket server named on the
command line, offers a data channel to the node type given, and once the channel is open sends
each datagram given as hex and prints every message it receives as "received <hex>".

Usage: webrtc_peer.py ws://127.0.0.1:PORT NODE_TYPE HEX [HEX ...]
It ends after it has received as many messages as it sent, or after 40 s (exit 2)."""

import asyncio
import json
import sys
import time

import websockets
from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp


async def run(url, node_type, datagrams):
    async with websockets.connect(url) as socket:
        connection = RTCPeerConnection()
        channel = connection.createDataChannel("datagrams")
        opened = asyncio.Event()
        received = asyncio.Queue()
        channel.on("open", opened.set)
        channel.on("message", received.put_nowait)

        await connection.setLocalDescription(await connection.createOffer())
        offer = {"type": "offer", "sdp": connection.localDescription.sdp}
        await socket.send(json.dumps({"to": node_type, "data": {"description": offer}}))

        async def signaling():
            async for text in socket:
                data = json.loads(text).get("data", {})
                if "description" in data:
                    description = data["description"]
                    await connection.setRemoteDescription(
                        RTCSessionDescription(sdp=description["sdp"], type=description["type"]))
                elif "candidate" in data:
                    line = data["candidate"]["candidate"]
                    line = line[2:] if line.startswith("a=") else line
                    if not line.startswith("candidate:"):
                        continue
                    candidate = candidate_from_sdp(line[len("candidate:"):])
                    candidate.sdpMid = data["candidate"].get("sdpMid")
                    candidate.sdpMLineIndex = data["candidate"].get("sdpMLineIndex")
                    await connection.addIceCandidate(candidate)

        listener = asyncio.ensure_future(signaling())
        started = time.monotonic()
        await opened.wait()
        print("open after %.1f s" % (time.monotonic() - started), flush=True)
        for datagram in datagrams:
            channel.send(datagram)
        for _ in datagrams:
            message = await received.get()
            if isinstance(message, str):
                message = message.encode()
            print("received", message.hex(), flush=True)
        listener.cancel()
        # Closing waits on the remote's SCTP shutdown; what the test checks is already printed.
        try:
            await asyncio.wait_for(connection.close(), 5)
        except asyncio.TimeoutError:
            pass


def main():
    url, node_type = sys.argv[1], sys.argv[2]
    datagrams = [bytes.fromhex(text) for text in sys.argv[3:]]
    try:
        asyncio.run(asyncio.wait_for(run(url, node_type, datagrams), 40))
    except asyncio.TimeoutError:
        print("timed out", flush=True)
        sys.exit(2)


if __name__ == "__main__":
    main()
