#!/usr/bin/env bash
# Installs the Debian packages that Rostiva needs to build, test and run, and only those that are
# missing; generates the locales the tests use. Safe to run again and again.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libical-dev tzdata
  libgtest-dev libgmock-dev googletest libbenchmark-dev libqt6sql6-sqlite
  locales fonts-dejavu-core
  xvfb xauth
  # installing and packaging: the validators the tests run, dpkg-shlibdeps for cpack -G DEB
  desktop-file-utils appstream dpkg-dev file
  # pdftotext: the tests read the text layer of the printed PDF
  poppler-utils
  # CalDAV/CardDAV: the real servers the client tests start on loopback; Cyrus IMAP serves CalDAV
  # and CardDAV from its httpd, cyradm sets its ACLs, saslpasswd2 makes its users
  radicale xandikos openssl
  cyrus-imapd cyrus-caldav cyrus-admin sasl2-bin
  # account passwords in the desktop's Secret Service; the tests run a real one in a private session
  qtkeychain-qt6-dev dbus gnome-keyring
)
if [ "${1:-}" = "--locales" ]; then
  # Every locale the C library knows, already compiled (the date tests walk them all), and a font
  # for the Chinese, Japanese and Korean dates the picker shows.
  packages+=(locales-all fonts-wqy-microhei)
fi

# --clang adds the compiler of the sanitized build and the fuzz targets (.ci/run).
for arg in "$@"; do
  if [ "$arg" = "--clang" ]; then packages+=(clang-14 libclang-rt-14-dev); fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Installing Cyrus enables (and where an init system runs, starts) a machine-wide Cyrus on the mail
# ports with its data in /var/lib/cyrus. The tests start their own on loopback and need none of it:
# stop it and keep it from starting at boot. Only the system instance is touched (its unit, its pid
# file), never a Cyrus a test started.
if [ -x /etc/init.d/cyrus-imapd ] || [ -e /lib/systemd/system/cyrus-imapd.service ]; then
  if [ -d /run/systemd/system ]; then
    if systemctl --quiet is-enabled cyrus-imapd.service 2>/dev/null || systemctl --quiet is-active cyrus-imapd.service; then
      echo "Stopping and disabling the system Cyrus IMAP service"
      "${sudo_cmd[@]}" systemctl --quiet disable --now cyrus-imapd.service >/dev/null 2>&1
    fi
    # With Debian's cyrus.conf it fails at once (it names pop3d, which is not installed).
    if systemctl --quiet is-failed cyrus-imapd.service; then
      "${sudo_cmd[@]}" systemctl reset-failed cyrus-imapd.service
    fi
  else
    if [ -f /run/cyrus-master.pid ] && kill -0 "$(cat /run/cyrus-master.pid)" 2>/dev/null; then
      echo "Stopping the system Cyrus IMAP service"
      "${sudo_cmd[@]}" /etc/init.d/cyrus-imapd stop >/dev/null
    fi
    # systemctl edits the boot links offline too (its own and the init script's).
    if command -v systemctl >/dev/null; then
      if systemctl --quiet is-enabled cyrus-imapd.service 2>/dev/null; then
        echo "Disabling the system Cyrus IMAP service"
        "${sudo_cmd[@]}" systemctl --quiet disable cyrus-imapd.service >/dev/null 2>&1
      fi
    elif compgen -G "/etc/rc[2345].d/S*cyrus-imapd" >/dev/null; then
      echo "Disabling the system Cyrus IMAP service"
      "${sudo_cmd[@]}" update-rc.d cyrus-imapd disable >/dev/null 2>&1
    fi
  fi
fi

locales=0
for arg in "$@"; do
  if [ "$arg" = "--locales" ]; then locales=1; fi
done
if [ "$locales" -eq 1 ]; then
  need_gen=0
  for loc in en_US.UTF-8 de_DE.UTF-8; do
    norm=$(echo "$loc" | sed 's/UTF-8/utf8/')
    if ! locale -a 2>/dev/null | grep -qx "$norm"; then
      "${sudo_cmd[@]}" sed -i "s/^# *\($loc UTF-8\)/\1/" /etc/locale.gen
      grep -q "^$loc UTF-8" /etc/locale.gen || echo "$loc UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      need_gen=1
    fi
  done
  if [ "$need_gen" -eq 1 ]; then "${sudo_cmd[@]}" locale-gen >/dev/null; fi
fi
