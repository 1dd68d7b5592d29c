### Textos del cliente Corvanta: español. Lo que falte aquí se toma del inglés.

## General

common-ok = Aceptar
common-cancel = Cancelar
common-yes = Sí
common-no = No
common-save = Guardar
common-error = Error
common-disconnected = Desconectado
common-app-closing = La aplicación se cerrará ahora.
logged-out = Has cerrado la sesión.
goodbye = ¡Adiós!

## Ventana principal

main-window-title = Corvanta {$version}
main-menu-label = Menú
main-edit-label = Entrada
main-chat-label = Chat
main-voice-label = Chat de voz
main-history-label = Historial
input-default-prompt = Escribe un texto

## Conexión

main-connecting-to = Conectando con {$url}...
main-connecting-as = Conectando como {$username}...
main-connected = Conectado.
main-connected-version = Conectado al servidor, versión {$version}.
main-connection-failed = No se pudo conectar con el servidor.
main-connection-timeout = El servidor no respondió a tiempo.
main-connection-error-title = Error de conexión
main-disconnected = Desconectado del servidor.
main-attempting-reconnect = Se perdió la conexión. Intentando reconectar...
main-reconnecting-in-3s = Se perdió la conexión. Reconectando en 3 segundos.
main-reconnecting = Reconectando...
main-reconnecting-as-attempt = Reconectando como {$username}, intento {$attempt}...
main-reconnect-failed = No se pudo volver a conectar con el servidor.
auth-auto-login-disabled = Se ha desactivado el inicio de sesión automático para esta cuenta.

## Búferes de mensajes

buffer-name-all = Todos
buffer-name-chat = Chat
buffer-name-game = Juego
buffer-name-system = Sistema
buffer-name-misc = Varios
main-buffer-info = {$name}{$status}, {$count ->
        [one] {$count} mensaje
       *[other] {$count} mensajes
    }
main-buffer-empty = No hay mensajes.
main-buffer-status = {$name} {$status}
main-status-muted = silenciado
main-status-unmuted = con sonido
main-preferences-not-saved = No se pudieron guardar los búferes silenciados; se mantienen hasta que cierres la ventana.
main-preferences-kept-aside = No se pudo leer tu archivo de preferencias. Se conservó sin cambios como {$path}.
main-settings-not-saved = No se pudieron guardar tus ajustes; se mantienen hasta que cierres la ventana.
main-status-muted-suffix = {" "}(silenciado)
chat-global = {$player} dice a todos: {$message}
chat-local = {$player}: {$message}
chat-announcement = Anuncio: {$message}
main-chat-mute-status = Chat {$scope} {$status}
main-chat-scope-table = de la mesa
main-chat-scope-global = global
main-chat-mute-state-muted = silenciado
main-chat-mute-state-unmuted = con sonido
main-chat-mute-failed = No se pudo guardar el ajuste del chat {$scope}.
main-ping-result = Latencia: {$value} ms
slash-command-error = Error en el comando {$command}.
slash-too-few-arguments = {$command} necesita al menos {$count} argumentos.
slash-too-many-arguments = {$command} admite como máximo {$count} argumentos.
slash-invalid-state = Valor de estado no válido.
slash-positive-values = Valores positivos: {$words}.
slash-negative-values = Valores negativos: {$words}.

## Opciones

options-dialog-title = Opciones del cliente
options-tab-audio = Audio
options-tab-social = Social
options-tab-interface = Interfaz
options-music-volume-label = Volumen de la música
options-sound-volume-label = Volumen de los sonidos
options-ambience-volume-label = Volumen del ambiente
options-voice-volume-label = Volumen del chat de voz
options-voice-echo-cancellation = Cancelar el eco de los altavoces en el chat de voz (no hace falta con auriculares)
options-audio-hotkeys-note = También puedes cambiar el volumen de la música y del ambiente con las teclas de volumen de la ventana principal.
options-mute-global-chat = Silenciar el chat global
options-mute-table-chat = Silenciar el chat de la mesa
options-invert-multiline-enter = Intro añade una línea nueva en la entrada de varias líneas y Ctrl+Intro envía
options-play-typing-sounds = Reproducir sonidos al escribir
options-reset-saved = Restablecer lo guardado
options-reset-confirm-title = Restablecer opciones
options-reset-confirm-message = ¿Restablecer las opciones de la página {$tab} a los valores guardados?
main-options-error-title = Opciones
main-options-error = Las opciones no están disponibles hasta que inicies sesión en un servidor.
main-music-volume = Volumen de la música {$value}%
main-ambience-volume = Volumen del ambiente {$value}%

## Chat de voz

voice-chat-join = Unirse al chat de voz
voice-chat-joining = Uniéndose al chat de voz...
voice-chat-leave = Salir del chat de voz
voice-chat-mic = Micrófono
voice-chat-listen-only = Te has unido al chat de voz. Tu micrófono está apagado.
voice-chat-connect-failed = No se pudo conectar con el chat de voz.
voice-chat-sdk-missing = El chat de voz no está disponible en esta versión.
voice-chat-left = Has salido del chat de voz.
voice-chat-not-connected = No estás en el chat de voz.
voice-chat-mic-on = Micrófono encendido.
voice-chat-mic-off = Micrófono apagado.
voice-chat-mic-denied = No se pudo encender el micrófono.
voice-chat-unavailable = El chat de voz no está disponible en este momento.
voice-not-at-table = Tienes que sentarte en una mesa para unirte al chat de voz.

## Inicio de sesión

login-title = Inicio de sesión en Corvanta
login-welcome-title = Bienvenido a Corvanta
login-welcome-info = Inicia sesión con una cuenta guardada o con una cuenta existente, o registra una nueva.
login-use-local-server = Usar el servidor local
login-logged-in-as = Sesión iniciada como {$username}
login-btn-login-now = Iniciar sesión ahora
login-btn-auto-login = Iniciar sesión automáticamente
login-btn-remove-account = Eliminar esta cuenta
login-btn-register-new = Registrar una cuenta nueva
login-btn-login-existing = Iniciar sesión con una cuenta existente
login-btn-forgot-password = He olvidado la contraseña
login-server-switched = Se cambió a {$server}.
login-account-deleted = Se ha eliminado la cuenta.
login-error-server-url = No hay ninguna dirección de servidor.
login-manual-title = Iniciar sesión
login-account-label = Nombre de usuario
login-login-btn = Iniciar sesión
login-info-verifying = Comprobando el inicio de sesión...
login-feature-unavailable = Esta función aún no está disponible.
login-info-success = Sesión iniciada correctamente.
login-info-failed = No se pudo iniciar sesión.
login-failed-title = Error al iniciar sesión
login-error-connection-timeout = El servidor no respondió a tiempo.
login-error-connection-refused = El servidor rechazó la conexión.
login-error-unknown = No se pudo iniciar sesión: {$error}
login-error-password-not-saved = El inicio de sesión funciona, pero no se pudo guardar la contraseña en el llavero: {$error}
login-error-password-not-removed = Se eliminó la cuenta, pero no se pudo quitar su contraseña del llavero: {$error}
login-error-password-unreadable = No se pudo leer la contraseña guardada en el llavero, así que no se inició sesión automáticamente: {$error}. El inicio de sesión automático sigue activado; inicia sesión ahora o inténtalo más tarde.
login-identities-kept-aside = No se pudieron leer tus servidores y cuentas guardados. El archivo se conservó sin cambios como {$path}.
login-identities-not-kept = No se pudieron leer tus servidores y cuentas guardados en {$path}, ni guardar una copia de ellos ({$error}). El archivo se deja como está y esta vez no se guarda nada encima.
auth-error-wrong-password = Contraseña incorrecta.
auth-error-user-not-found = No existe ninguna cuenta con ese nombre de usuario.
auth-error-username-ambiguous = Ese nombre de usuario coincide con más de una cuenta. Escríbelo exactamente.
auth-error-rate-limit = Demasiados intentos de inicio de sesión. Espera un momento y vuelve a intentarlo.

## Registro y restablecimiento de la contraseña

reg-dialog-title = Registro
reg-title = Crear una cuenta
reg-info = Elige un nombre de usuario y una contraseña. La dirección de correo sirve para restablecer la contraseña.
reg-username-label = Nombre de usuario
reg-username-help = Entre 3 y 30 caracteres.
reg-password-label = Contraseña
reg-confirm-password-label = Confirmar la contraseña
reg-email-label = Correo electrónico
reg-register-btn = Registrarse
reg-error-username = Escribe un nombre de usuario.
auth-error-username-length = El nombre de usuario debe tener entre 3 y 30 caracteres.
reg-error-password = Escribe una contraseña.
auth-error-password-weak = La contraseña es demasiado débil: usa al menos 8 caracteres, con una letra y un dígito.
reg-error-match = Las contraseñas no coinciden.
reg-error-email = Escribe una dirección de correo electrónico.
reg-success-title = Registro completado
reg-failed-title = La solicitud falló
reg-timeout-error = El servidor no respondió a tiempo.
reg-error-exception = La solicitud falló: {$error}
reg-unexpected-error = El servidor envió una respuesta inesperada.
reg-connection-error = No se pudo contactar con el servidor: {$error}
forgot-password-prompt = Escribe la dirección de correo de tu cuenta:
success-reset-email-sent = Se ha enviado un código de restablecimiento a tu correo electrónico.
reset-code-instructions = Escribe el código de restablecimiento del correo y elige una contraseña nueva.
reset-code-prompt = Código de restablecimiento
new-password-prompt = Contraseña nueva
auth-username-password-required = Escribe el código de restablecimiento y una contraseña nueva.
reg-error-password-match = La contraseña nueva y su confirmación no coinciden.
success-password-reset = Tu contraseña se ha cambiado. Ya puedes iniciar sesión.

## Actualizaciones

update-available-title = Actualización disponible
update-available-message = La versión {$version} de Corvanta está disponible. ¿Descargarla e instalarla ahora?
update-unavailable-message = Se necesita la versión {$version}, pero no hay ninguna descarga para tu sistema.
update-downloading = Descargando la actualización... {$percent}%
update-downloading-size = Descargando la actualización... {$size} MiB
update-cancelled = Se canceló la actualización. El cliente se cerrará.
update-complete = Actualización descargada. Corvanta se reiniciará para instalarla.
update-error = La actualización falló: {$error}
update-error-too-slow = el servidor envió menos de {$bytes} bytes por segundo durante {$seconds} segundos
update-error-no-space = no hay suficiente espacio libre en {$folder}: la descarga necesita {$needed} MiB y hay {$free} MiB libres
updater-not-found = No se encontró el actualizador en {$path}.
updater-launch-failed = No se pudo iniciar el actualizador: {$error}
sounds-update-available-title = Paquete de sonidos disponible
sounds-update-available-message = Hay un paquete de sonidos nuevo. ¿Descargarlo ahora?
sounds-update-downloading = Descargando el paquete de sonidos... {$percent}%
sounds-update-extracting = Instalando el paquete de sonidos...
sounds-update-cancelled = Se canceló la descarga del paquete de sonidos.
sounds-update-error = No se pudo instalar el paquete de sonidos: {$error}
