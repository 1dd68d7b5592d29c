### Văn bản của trình khách Corvanta: tiếng Việt. Thông điệp nào thiếu ở đây sẽ lấy từ tiếng Anh.

## Chung

common-ok = OK
common-cancel = Hủy
common-yes = Có
common-no = Không
common-save = Lưu
common-error = Lỗi
common-disconnected = Đã ngắt kết nối
common-app-closing = Ứng dụng sẽ đóng ngay bây giờ.
logged-out = Bạn đã đăng xuất.
goodbye = Tạm biệt!

## Cửa sổ chính

main-window-title = Corvanta {$version}
main-menu-label = Trình đơn
main-edit-label = Nhập liệu
main-chat-label = Trò chuyện
main-voice-label = Trò chuyện thoại
main-history-label = Lịch sử
input-default-prompt = Nhập văn bản

## Kết nối

main-connecting-to = Đang kết nối tới {$url}...
main-connecting-as = Đang kết nối với tên {$username}...
main-connected = Đã kết nối.
main-connected-version = Đã kết nối tới máy chủ phiên bản {$version}.
main-connection-failed = Không thể kết nối tới máy chủ.
main-connection-timeout = Máy chủ không phản hồi kịp thời.
main-connection-error-title = Lỗi kết nối
main-disconnected = Đã ngắt kết nối khỏi máy chủ.
main-attempting-reconnect = Mất kết nối. Đang thử kết nối lại...
main-reconnecting-in-3s = Mất kết nối. Sẽ kết nối lại sau 3 giây.
main-reconnecting = Đang kết nối lại...
main-reconnecting-as-attempt = Đang kết nối lại với tên {$username}, lần thử {$attempt}...
main-reconnect-failed = Không thể kết nối lại tới máy chủ.
auth-auto-login-disabled = Đăng nhập tự động đã được tắt cho tài khoản này.

## Bộ đệm tin nhắn

buffer-name-all = Tất cả
buffer-name-chat = Trò chuyện
buffer-name-game = Trò chơi
buffer-name-system = Hệ thống
buffer-name-misc = Khác
main-buffer-info = {$name}{$status}, {$count} tin nhắn
main-buffer-empty = Không có tin nhắn.
main-buffer-status = {$name} {$status}
main-status-muted = đã tắt tiếng
main-status-unmuted = đã bật tiếng
main-preferences-not-saved = Không thể lưu các bộ đệm đã tắt tiếng; chúng chỉ giữ đến khi bạn đóng cửa sổ.
main-preferences-kept-aside = Không thể đọc tệp tùy chọn của bạn. Tệp được giữ nguyên với tên {$path}.
main-settings-not-saved = Không thể lưu cài đặt của bạn; chúng chỉ giữ đến khi bạn đóng cửa sổ.
main-status-muted-suffix = {" "}(đã tắt tiếng)
chat-global = {$player} nói với mọi người: {$message}
chat-local = {$player}: {$message}
chat-announcement = Thông báo: {$message}
main-chat-mute-status = Trò chuyện {$scope} {$status}
main-chat-scope-table = tại bàn
main-chat-scope-global = chung
main-chat-mute-state-muted = đã tắt tiếng
main-chat-mute-state-unmuted = đã bật tiếng
main-chat-mute-failed = Không lưu được cài đặt trò chuyện {$scope}.
main-ping-result = Độ trễ: {$value} ms
slash-command-error = Lỗi trong lệnh {$command}.
slash-too-few-arguments = Lệnh {$command} cần ít nhất {$count} tham số.
slash-too-many-arguments = Lệnh {$command} nhận nhiều nhất {$count} tham số.
slash-invalid-state = Giá trị trạng thái không hợp lệ.
slash-positive-values = Giá trị bật: {$words}.
slash-negative-values = Giá trị tắt: {$words}.

## Tùy chọn

options-dialog-title = Tùy chọn trình khách
options-tab-audio = Âm thanh
options-tab-social = Xã hội
options-tab-interface = Giao diện
options-music-volume-label = Âm lượng nhạc
options-sound-volume-label = Âm lượng hiệu ứng
options-ambience-volume-label = Âm lượng âm thanh nền
options-voice-volume-label = Âm lượng trò chuyện thoại
options-voice-echo-cancellation = Khử tiếng vọng từ loa trong trò chuyện thoại (không cần khi dùng tai nghe)
options-audio-hotkeys-note = Bạn cũng có thể chỉnh âm lượng nhạc và âm thanh nền bằng các phím âm lượng trong cửa sổ chính.
options-mute-global-chat = Tắt tiếng trò chuyện chung
options-mute-table-chat = Tắt tiếng trò chuyện tại bàn
options-invert-multiline-enter = Enter xuống dòng trong ô nhập nhiều dòng, Ctrl+Enter để gửi
options-play-typing-sounds = Phát âm thanh khi gõ phím
options-reset-saved = Khôi phục giá trị đã lưu
options-reset-confirm-title = Khôi phục tùy chọn
options-reset-confirm-message = Khôi phục các tùy chọn trên trang {$tab} về giá trị đã lưu?
main-options-error-title = Tùy chọn
main-options-error = Chỉ có thể dùng tùy chọn sau khi bạn đã đăng nhập vào máy chủ.
main-music-volume = Âm lượng nhạc {$value}%
main-ambience-volume = Âm lượng âm thanh nền {$value}%

## Trò chuyện thoại

voice-chat-join = Tham gia trò chuyện thoại
voice-chat-joining = Đang tham gia trò chuyện thoại...
voice-chat-leave = Rời trò chuyện thoại
voice-chat-mic = Micrô
voice-chat-listen-only = Đã tham gia trò chuyện thoại. Micrô của bạn đang tắt.
voice-chat-connect-failed = Không thể kết nối tới trò chuyện thoại.
voice-chat-sdk-missing = Bản dựng này không hỗ trợ trò chuyện thoại.
voice-chat-left = Đã rời trò chuyện thoại.
voice-chat-not-connected = Bạn không ở trong trò chuyện thoại.
voice-chat-mic-on = Đã bật micrô.
voice-chat-mic-off = Đã tắt micrô.
voice-chat-mic-denied = Không thể bật micrô.
voice-chat-unavailable = Hiện không thể dùng trò chuyện thoại.
voice-not-at-table = Bạn cần ngồi vào một bàn để tham gia trò chuyện thoại.

## Đăng nhập

login-title = Đăng nhập Corvanta
login-welcome-title = Chào mừng đến với Corvanta
login-welcome-info = Đăng nhập bằng tài khoản đã lưu, đăng nhập bằng tài khoản có sẵn, hoặc đăng ký tài khoản mới.
login-use-local-server = Dùng máy chủ cục bộ
login-logged-in-as = Đã đăng nhập với tên {$username}
login-btn-login-now = Đăng nhập ngay
login-btn-auto-login = Tự động đăng nhập
login-btn-remove-account = Xóa tài khoản này
login-btn-register-new = Đăng ký tài khoản mới
login-btn-login-existing = Đăng nhập bằng tài khoản có sẵn
login-btn-forgot-password = Quên mật khẩu
login-server-switched = Đã chuyển sang {$server}.
login-account-deleted = Đã xóa tài khoản.
login-error-server-url = Chưa có địa chỉ máy chủ.
login-manual-title = Đăng nhập
login-account-label = Tên người dùng
login-login-btn = Đăng nhập
login-info-verifying = Đang kiểm tra thông tin đăng nhập...
login-feature-unavailable = Tính năng này chưa có.
login-info-success = Đăng nhập thành công.
login-info-failed = Đăng nhập thất bại.
login-failed-title = Đăng nhập thất bại
login-error-connection-timeout = Máy chủ không trả lời kịp thời.
login-error-connection-refused = Máy chủ đã từ chối kết nối.
login-error-unknown = Đăng nhập thất bại: {$error}
login-error-password-not-saved = Đăng nhập thành công, nhưng không thể lưu mật khẩu vào kho khóa: {$error}
login-error-password-not-removed = Đã xóa tài khoản, nhưng không thể xóa mật khẩu của nó khỏi kho khóa: {$error}
login-error-password-unreadable = Không thể đọc mật khẩu đã lưu từ kho khóa nên bạn chưa được đăng nhập tự động: {$error}. Đăng nhập tự động vẫn bật; hãy đăng nhập ngay hoặc thử lại sau.
login-identities-kept-aside = Không thể đọc các máy chủ và tài khoản đã lưu của bạn. Tệp được giữ nguyên với tên {$path}.
login-identities-not-kept = Không thể đọc các máy chủ và tài khoản đã lưu của bạn trong {$path}, và cũng không giữ được bản sao của chúng ({$error}). Tệp được để nguyên và lần này không có gì được lưu đè lên nó.
auth-error-wrong-password = Sai mật khẩu.
auth-error-user-not-found = Không có tài khoản nào với tên người dùng này.
auth-error-username-ambiguous = Tên người dùng này khớp với nhiều tài khoản. Vui lòng nhập chính xác.
auth-error-rate-limit = Bạn đã thử đăng nhập quá nhiều lần. Vui lòng đợi một lát rồi thử lại.

## Đăng ký và đặt lại mật khẩu

reg-dialog-title = Đăng ký
reg-title = Tạo tài khoản
reg-info = Chọn tên người dùng và mật khẩu. Địa chỉ e-mail được dùng để đặt lại mật khẩu.
reg-username-label = Tên người dùng
reg-username-help = Từ 3 đến 30 ký tự.
reg-password-label = Mật khẩu
reg-confirm-password-label = Xác nhận mật khẩu
reg-email-label = Địa chỉ e-mail
reg-register-btn = Đăng ký
reg-error-username = Vui lòng nhập tên người dùng.
auth-error-username-length = Tên người dùng phải dài từ 3 đến 30 ký tự.
reg-error-password = Vui lòng nhập mật khẩu.
auth-error-password-weak = Mật khẩu quá yếu: hãy dùng ít nhất 8 ký tự, có một chữ cái và một chữ số.
reg-error-match = Hai mật khẩu không khớp.
reg-error-email = Vui lòng nhập địa chỉ e-mail.
reg-success-title = Đăng ký hoàn tất
reg-failed-title = Yêu cầu thất bại
reg-timeout-error = Máy chủ không trả lời kịp thời.
reg-error-exception = Yêu cầu thất bại: {$error}
reg-unexpected-error = Máy chủ gửi một phản hồi không mong đợi.
reg-connection-error = Không thể liên lạc với máy chủ: {$error}
forgot-password-prompt = Nhập địa chỉ e-mail của tài khoản:
success-reset-email-sent = Mã đặt lại đã được gửi tới địa chỉ e-mail của bạn.
reset-code-instructions = Nhập mã đặt lại trong e-mail và chọn mật khẩu mới.
reset-code-prompt = Mã đặt lại
new-password-prompt = Mật khẩu mới
auth-username-password-required = Vui lòng nhập mã đặt lại và mật khẩu mới.
reg-error-password-match = Mật khẩu mới và mật khẩu xác nhận không khớp.
success-password-reset = Mật khẩu của bạn đã được thay đổi. Bây giờ bạn có thể đăng nhập.

## Cập nhật

update-available-title = Có bản cập nhật
update-available-message = Đã có Corvanta phiên bản {$version}. Tải xuống và cài đặt ngay?
update-unavailable-message = Cần phiên bản {$version}, nhưng không có bản tải xuống cho hệ thống của bạn.
update-downloading = Đang tải bản cập nhật... {$percent}%
update-downloading-size = Đang tải bản cập nhật... {$size} MiB
update-cancelled = Đã hủy cập nhật. Trình khách sẽ đóng.
update-complete = Đã tải xong bản cập nhật. Corvanta sẽ khởi động lại để cài đặt.
update-error = Cập nhật thất bại: {$error}
update-error-too-slow = máy chủ gửi chưa tới {$bytes} byte mỗi giây trong {$seconds} giây
update-error-no-space = không đủ dung lượng trống trong {$folder}: bản tải về cần {$needed} MiB nhưng chỉ còn {$free} MiB
updater-not-found = Không tìm thấy trình cập nhật tại {$path}.
updater-launch-failed = Không thể khởi động trình cập nhật: {$error}
sounds-update-available-title = Có gói âm thanh mới
sounds-update-available-message = Đã có gói âm thanh mới. Tải xuống ngay?
sounds-update-downloading = Đang tải gói âm thanh... {$percent}%
sounds-update-extracting = Đang cài đặt gói âm thanh...
sounds-update-cancelled = Đã hủy tải gói âm thanh.
sounds-update-error = Không thể cài đặt gói âm thanh: {$error}
