### Corvanta client texts: English. Every other locale falls back to these.

## Common

common-ok = OK
common-cancel = Cancel
common-save = Save
common-error = Error
common-disconnected = Disconnected
common-app-closing = The application will now close.
logged-out = You have been logged out.
goodbye = Goodbye!

## Main window

main-window-title = Corvanta {$version}
main-menu-label = Menu
main-edit-label = Input
main-chat-label = Chat
main-voice-label = Voice chat
main-history-label = History
input-default-prompt = Enter text

## Connection

main-connecting-to = Connecting to {$url}...
main-connecting-as = Connecting as {$username}...
main-connected = Connected.
main-connected-version = Connected to server version {$version}.
main-connection-failed = Could not connect to the server.
main-connection-timeout = The server did not respond in time.
main-connection-error-title = Connection error
main-disconnected = Disconnected from the server.
main-attempting-reconnect = Connection lost. Attempting to reconnect...
main-reconnecting-in-3s = Connection lost. Reconnecting in 3 seconds.
main-reconnecting = Reconnecting...
main-reconnecting-as-attempt = Reconnecting as {$username}, attempt {$attempt}...
main-reconnect-failed = Could not reconnect to the server.
auth-auto-login-disabled = Automatic login has been turned off for this account.

## Message buffers

buffer-name-all = All
buffer-name-chat = Chat
buffer-name-game = Game
buffer-name-system = System
buffer-name-misc = Miscellan