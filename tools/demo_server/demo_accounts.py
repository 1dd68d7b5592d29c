"""The demo server's accounts: registration and the password reset, each asked for on a
short connection of its own that the client opens before any login. Accounts live in
memory while the server runs. The demo sends no e-mail, so the reset answer says the
code to type."""

DEMO_USER = "demo"
DEMO_PASSWORD = "demo"
DEMO_EMAIL = "demo@example.org"
RESET_CODE = "1234"
# What the reset answer says, in the language the client asks in (its `locale`).
RESET_CODE_TEXT = {
    "en": "The demo server sends no e-mail: your reset code is %s.",
    "vi": "Máy chủ demo không gửi e-mail: mã đặt lại của bạn là %s.",
    "es": "El servidor de demostración no envía correos: tu código es %s.",
}


class DemoAccounts:
    """The accounts of one demo server: user name to password and e-mail address."""

    def __init__(self):
        self.passwords = {DEMO_USER: DEMO_PASSWORD}
        self.emails = {DEMO_EMAIL: DEMO_USER}

    def password_fits(self, username, password):
        """True when the user has no account here or typed its password."""
        known = self.passwords.get(username.lower())
        return known is None or password == known

    def answer(self, packet):
        """The reply to an account request, or None when the packet is not one."""
        kind = packet.get("type")
        if kind == "register":
            return self._register(packet)
        if kind == "request_password_reset":
            return self._request_reset(packet)
        if kind == "submit_reset_code":
            return self._submit_code(packet)
        return None

    def _register(self, packet):
        username = str(packet.get("username", "")).strip()
        email = str(packet.get("email", "")).strip().lower()
        reply = {"type": "register_response"}
        if username.lower() in self.passwords:
            return dict(reply, status="error", error="username_taken", text="The user name %s is taken." % username)
        if email in self.emails:
            return dict(reply, status="error", error="email_taken", text="That e-mail address has an account.")
        self.passwords[username.lower()] = str(packet.get("password", ""))
        self.emails[email] = username
        return dict(reply, status="success")  # the client says it in the player's language

    def _request_reset(self, packet):
        reply = {"type": "request_password_reset_response"}
        if str(packet.get("email", "")).strip().lower() not in self.emails:
            return dict(reply, status="error", text="No account uses that e-mail address.")
        text = RESET_CODE_TEXT.get(str(packet.get("locale", "")), RESET_CODE_TEXT["en"])
        return dict(reply, status="success", text=text % RESET_CODE)

    def _submit_code(self, packet):
        reply = {"type": "submit_reset_code_response"}
        username = self.emails.get(str(packet.get("email", "")).strip().lower())
        if username is None or str(packet.get("code", "")).strip() != RESET_CODE:
            return dict(reply, status="error", text="That reset code is not right.")
        self.passwords[username.lower()] = str(packet.get("new_password", ""))
        return dict(reply, status="success", username=username)
