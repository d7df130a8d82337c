#!/usr/bin/python3
"""WebSocket peer for the script WebSocket tests, on python3-websockets (an RFC 6455 implementation
independent of ours).

Prints its port on the first line, then one line per event:
  "text <message>", "binary <hex>", "close <code> <reason>"
Paths:
  /echo                      echoes every message with its opcode, records it
  /close?code=<c>&reason=<r> closes at once with that code and reason
  /drop                      drops the TCP connection without a close frame
"""
import asyncio
import sys
from urllib.parse import parse_qs, urlsplit

import websockets


def say(line):
    print(line, flush=True)


async def handler(ws, path=None):
    parts = urlsplit(ws.path if path is None else path)
    if parts.path == "/close":
        query = parse_qs(parts.query)
        await ws.close(int(query["code"][0]), query.get("reason", [""])[0])
        return
    if parts.path == "/drop":
        ws.transport.abort()
        return
    try:
        async for message in ws:
            if isinstance(message, bytes):
                say("binary " + message.hex())
            else:
                say("text " + message)
            await ws.send(message)
    except websockets.ConnectionClosed:
        pass
    say("close %s %s" % (ws.close_code, ws.close_reason or ""))


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0) as server:
        say(server.sockets[0].getsockname()[1])
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())
