### Corvanta client texts: English. Every other locale falls back to these.

## Common

common-ok = OK
common-cancel = Cancel
common-yes = Yes
common-no = No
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
buffer-name-misc = Miscellaneous
main-buffer-info = {$name}{$status}, {$count ->
        [one] {$count} message
       *[other] {$count} messages
    }
main-buffer-empty = No messages.
main-buffer-status = {$name} {$status}
main-status-muted = muted
main-status-unmuted = unmuted
main-preferences-not-saved = The muted buffers could not be saved; they hold until you close the window.
main-preferences-kept-aside = Your preferences file could not be read. It was kept unchanged as {$path}.
main-settings-not-saved = Your settings could not be saved; they hold until you close the window.
main-status-muted-suffix = {" "}(muted)
chat-global = {$player} says globally: {$message}
chat-local = {$player}: {$message}
chat-announcement = Announcement: {$message}
main-chat-mute-status = {$scope} chat {$status}
main-chat-scope-table = Table
main-chat-scope-global = Global
main-chat-mute-state-muted = muted
main-chat-mute-state-unmuted = unmuted
main-chat-mute-failed = The {$scope} chat setting could not be saved.
main-ping-result = Ping: {$value} ms
slash-command-error = Error in command {$command}.
slash-too-few-arguments = {$command} requires at least {$count} arguments.
slash-too-many-arguments = {$command} takes at most {$count} arguments.
slash-invalid-state = Invalid state value.
slash-positive-values = Positive values: {$words}.
slash-negative-values = Negative values: {$words}.

## Options

options-dialog-title = Client options
options-tab-audio = Audio
options-tab-social = Social
options-tab-interface = Interface
options-music-volume-label = Music volume
options-sound-volume-label = Sound volume
options-ambience-volume-label = Ambience volume
options-voice-volume-label = Voice chat volume
options-voice-echo-cancellation = Cancel the echo of the speakers in voice chat (not needed with headphones)
options-audio-hotkeys-note = You can also change the music and ambience volume with the volume keys in the main window.
options-mute-global-chat = Mute global chat
options-mute-table-chat = Mute table chat
options-invert-multiline-enter = Enter adds a new line in multi-line input, Ctrl+Enter sends
options-play-typing-sounds = Play typing sounds
options-reset-saved = Reset to saved
options-reset-confirm-title = Reset options
options-reset-confirm-message = Reset the options on the {$tab} page to the saved values?
main-options-error-title = Options
main-options-error = Options are not available until you are logged in to a server.
main-music-volume = Music volume {$value}%
main-ambience-volume = Ambience volume {$value}%

## Voice chat

voice-chat-join = Join voice chat
voice-chat-joining = Joining voice chat...
voice-chat-leave = Leave voice chat
voice-chat-mic = Microphone
voice-chat-listen-only = Joined voice chat. Your microphone is off.
voice-chat-connect-failed = Could not connect to voice chat.
voice-chat-sdk-missing = Voice chat is not available in this build.
voice-chat-left = Left voice chat.
voice-chat-not-connected = You are not in voice chat.
voice-chat-mic-on = Microphone on.
voice-chat-mic-off = Microphone off.
voice-chat-mic-denied = The microphone could not be turned on.
voice-chat-unavailable = Voice chat is not available right now.
voice-not-at-table = You need to sit at a table to join voice chat.

## Login

login-title = Corvanta login
login-welcome-title = Welcome to Corvanta
login-welcome-info = Log in with a saved account, log in with an existing account, or register a new one.
login-use-local-server = Use local server
login-logged-in-as = Logged in as {$username}
login-btn-login-now = Log in now
login-btn-auto-login = Log in automatically
login-btn-remove-account = Remove this account
login-btn-register-new = Register a new account
login-btn-login-existing = Log in with an existing account
login-btn-forgot-password = Forgot password
login-server-switched = Switched to {$server}.
login-account-deleted = The account has been removed.
login-error-server-url = No server address is set.
login-manual-title = Log in
login-account-label = User name
login-login-btn = Log in
login-info-verifying = Checking your login...
login-feature-unavailable = This feature is not available yet.
login-info-success = Login successful.
login-info-failed = Login failed.
login-failed-title = Login failed
login-error-connection-timeout = The server did not answer in time.
login-error-connection-refused = The server refused the connection.
login-error-unknown = Login failed: {$error}
login-error-password-not-saved = The login works, but the password could not be saved in the keyring: {$error}
login-error-password-not-removed = The account was removed, but its password could not be removed from the keyring: {$error}
login-error-password-unreadable = The saved password could not be read from the keyring, so you were not logged in automatically: {$error}. Automatic login stays on; log in now or try again later.
login-identities-kept-aside = Your saved servers and accounts could not be read. The file was kept unchanged as {$path}.
login-identities-not-kept = Your saved servers and accounts in {$path} could not be read, and no copy of them could be kept ({$error}). The file is left as it is and nothing is saved over it this time.
auth-error-wrong-password = Wrong password.
auth-error-user-not-found = There is no account with that user name.
auth-error-username-ambiguous = That user name matches more than one account. Please type it exactly.
auth-error-rate-limit = Too many login attempts. Please wait a moment and try again.

## Registration and password reset

reg-dialog-title = Register
reg-title = Create an account
reg-info = Choose a user name and a password. The e-mail address is used to reset your password.
reg-username-label = User name
reg-username-help = 3 to 30 characters.
reg-password-label = Password
reg-confirm-password-label = Confirm password
reg-email-label = E-mail address
reg-register-btn = Register
reg-error-username = Please enter a user name.
auth-error-username-length = The user name must be 3 to 30 characters long.
reg-error-password = Please enter a password.
auth-error-password-weak = The password is too weak: use at least 8 characters, with a letter and a digit.
reg-error-match = The passwords do not match.
reg-error-email = Please enter an e-mail address.
reg-success-title = Registration complete
reg-failed-title = Request failed
reg-timeout-error = The server did not answer in time.
reg-error-exception = The request failed: {$error}
reg-unexpected-error = The server sent an unexpected reply.
reg-connection-error = Could not reach the server: {$error}
forgot-password-prompt = Enter the e-mail address of your account:
success-reset-email-sent = A reset code has been sent to your e-mail address.
reset-code-instructions = Enter the reset code from the e-mail and choose a new password.
reset-code-prompt = Reset code
new-password-prompt = New password
auth-username-password-required = Please enter the reset code and a new password.
reg-error-password-match = The new password and its confirmation do not match.
success-password-reset = Your password has been changed. You can now log in.

## Updates

update-available-title = Update available
update-available-message = Version {$version} of Corvanta is available. Download and install it now?
update-unavailable-message = Version {$version} is required, but no download is available for your system.
update-downloading = Downloading update... {$percent}%
update-downloading-size = Downloading update... {$size} MiB
update-cancelled = The update was cancelled. The client will close.
update-complete = Update downloaded. Corvanta will restart to install it.
update-error = The update failed: {$error}
# Failure texts that fill {$error} above and in sounds-update-error.
update-error-too-slow = the server sent less than {$bytes} bytes a second for {$seconds} seconds
update-error-no-space = there is not enough free space in {$folder}: the download needs {$needed} MiB and {$free} MiB are free
updater-not-found = The updater was not found at {$path}.
updater-launch-failed = The updater could not be started: {$error}
sounds-update-available-title = Sound pack available
sounds-update-available-message = A new sound pack is available. Download it now?
sounds-update-downloading = Downloading sound pack... {$percent}%
sounds-update-extracting = Installing the sound pack...
sounds-update-cancelled = The sound pack download was cancelled.
sounds-update-error = The sound pack could not be installed: {$error}
