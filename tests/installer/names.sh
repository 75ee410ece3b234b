# Sourced by the installer suites: what Hollet's registration and setup name, the host's folder in
# a scratch prefix (its name holds a space and a single quote), and how a suite fails.
clsid='{A0F77769-8457-4A3A-A15C-CE5A862C7675}'
libid='{8138352A-A77A-4C7D-A707-B9124BDA3DDD}'
iid='{1DF28204-574A-4E63-85DB-23604EF78E3D}'
appid='{CC8337B7-F57C-47A5-A800-E10ABC2BC779}'
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hollet'
host_win="C:\\Program Files\\Velquin o'host"

fail() { echo "FAILED: $*"; exit 1; }
