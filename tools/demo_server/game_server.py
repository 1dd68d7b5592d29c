"""A small game server for trying the client and for its end-to-end tests.

It speaks the client's WebSocket protocol: one JSON packet per message. Each
connection starts with the client's `authorize`; a `Game` object decides the
answer and what follows. `GameServer` runs the server on its own thread and event
loop, so a test can start one on a chosen port, send packets to the connected
client and wait for the packets the client sends.

Only the Python standard library and python3-websockets are used.
"""

import asyncio
import json
import queue
import threading
import time

import websockets


def packet_text(packet):
    return json.dumps(packet, ensure_ascii=True)


class Connection:
    """One client connection, seen from a Game's handlers (on the server's loop)."""

    def __init__(self, server, websocket):
        self._server = server
        self._websocket = websocket
        self.username = None
        self.authorized = False

    async def send(self, packet):
        await self._websocket.send(packet_text(packet))

    async def close(self):
        await self._websocket.close()


class Game:
    """Decides how the server answers. Override what a server needs."""

    async def on_authorize(self, connection, packet):
        """Called with the first packet when it is an `authorize`."""
        connection.authorized = True
        connection.username = packet.get("username") or "Guest"
        await connection.send({"type": "authorize_success", "username": connection.username,
                               "version": "demo-1", "locale": "en"})

    async def on_packet(self, connection, packet):
        """Called with every later packet."""


class GameServer:
    """Runs a Game on ws://host:port on a thread of its own.

    Every packet a client sends is also kept, as (connection number, packet), for
    wait_for(); connections are numbered from 1 in the order they opened.
    """

    def __init__(self, game=None, host="127.0.0.1", port=8000):
        self.game = game or Game()
        self.host = host
        self.port = port
        self._received = queue.Queue()
        self._seen = []
        self._connections = []
        self._loop = None
        self._thread = None
        self._ready = threading.Event()
        self._stop = None
        self.error = None

    # --- running -----------------------------------------------------------
    def start(self):
        self._thread = threading.Thread(target=self._run, name="game-server", daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError("the game server did not start")
        if self.error:
            raise self.error
        return self

    def stop(self):
        if self._loop and self._stop:
            self._loop.call_soon_threadsafe(self._stop.set_result, None)
        if self._thread:
            self._thread.join(10)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def serve_forever(self):
        asyncio.run(self._serve())

    def _run(self):
        try:
            asyncio.run(self._serve())
        except Exception as error:  # start-up failures reach start()
            self.error = error
            self._ready.set()

    async def _serve(self):
        self._loop = asyncio.get_running_loop()
        self._stop = self._loop.create_future()
        async with websockets.serve(self._handle, self.host, self.port, max_size=2 ** 22):
            self._ready.set()
            await self._stop

    async def _handle(self, websocket, path=None):
        connection = Connection(self, websocket)
        self._connections.append(connection)
        number = len(self._connections)
        first = True
        try:
            async for message in websocket:
                try:
                    packet = json.loads(message)
                except ValueError:
                    packet = {"type": "<not json>", "text": message}
                self._received.put((number, packet))
                if first and packet.get("type") == "authorize":
                    await self.game.on_authorize(connection, packet)
                else:
                    await self.game.on_packet(connection, packet)
                first = False
        except websockets.ConnectionClosed:
            pass
        finally:
            self._received.put((number, {"type": "<closed>"}))

    # --- for tests -----------------------------------------------------------
    def connection_count(self):
        return len(self._connections)

    def send(self, packet, connection=None):
        """Sends a packet to the newest connection (or the given number); thread-safe."""
        target = self._connections[(connection or len(self._connections)) - 1]
        future = asyncio.run_coroutine_threadsafe(target.send(packet), self._loop)
        future.result(10)

    def run(self, make_coroutine, connection=None):
        """Runs make_coroutine(connection) on the server's loop, for the newest connection
        (or the given number); returns its concurrent future. Thread-safe."""
        target = self._connections[(connection or len(self._connections)) - 1]
        return asyncio.run_coroutine_threadsafe(make_coroutine(target), self._loop)

    def close(self, connection=None):
        """Closes the newest connection (or the given number) from the server's side."""
        target = self._connections[(connection or len(self._connections)) - 1]
        asyncio.run_coroutine_threadsafe(target.close(), self._loop).result(10)

    def wait_for(self, packet_type, timeout=20.0, connection=None, where=None):
        """The next received packet of that type (from any connection unless told),
        skipping others; raises TimeoutError. Skipped packets stay in seen()."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %r packet within %.0f s; seen: %r" % (packet_type, timeout, self._seen))
            try:
                number, packet = self._received.get(timeout=left)
            except queue.Empty:
                continue
            self._seen.append((number, packet))
            if packet.get("type") != packet_type:
                continue
            if connection is not None and number != connection:
                continue
            if where is not None and not where(packet):
                continue
            return packet

    def seen(self):
        """Every packet received so far, in order (those still queued included)."""
        while True:
            try:
                self._seen.append(self._received.get_nowait())
            except queue.Empty:
                return list(self._seen)
