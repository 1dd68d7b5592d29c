"""Access tokens for the local LiveKit server, as a game server issues them: HS256 JWTs
with a video grant to join one room. Standard library only, so that both the LiveKit
participant (in its own environment) and the window tests (Debian's Python) use it.
The API key and secret come from LIVEKIT_API_KEY and LIVEKIT_API_SECRET, else the
development server's own."""
import base64
import hashlib
import hmac
import json
import os
import time


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def access_token(identity: str, room: str, lifetime: int = 3600) -> str:
    key = os.environ.get("LIVEKIT_API_KEY", "devkey")
    secret = os.environ.get("LIVEKIT_API_SECRET", "secret")
    now = int(time.time())
    claims = {"iss": key, "sub": identity, "name": identity, "nbf": now - 10, "exp": now + lifetime,
              "video": {"roomJoin": True, "room": room, "canPublish": True, "canSubscribe": True}}
    signing_input = b64url(b'{"alg":"HS256","typ":"JWT"}') + "." + b64url(json.dumps(claims).encode())
    signature = hmac.new(secret.encode(), signing_input.encode(), hashlib.sha256).digest()
    return signing_input + "." + b64url(signature)
