#!/bin/sh
# The notifier and the retention, as their units run them, on a spool of
# this test's own: each queued application is mailed once, by a stand-in
# sendmail that keeps what it was given, its text as "appform --read" shows
# it; without sendmail it is a notice line; a failed mail, a refused or
# empty address, a reader that does not run each keep the applications in
# held/ until a later run tells them; what is not an application leaves the
# queue untold, once, whatever it is; the
# retention removes told applications older than the days set, by their
# modification time, and nothing else.
#   notifier_test.sh DEPLOY_DIR PROGRAM APPLICATION_FILE
# shellcheck disable=SC2015,SC2012,SC2010 # "test && test || fail" fails on either; ls lists names this test made
set -eu
deploy="$1"
program="$2"
application="$3"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
spool="$work/spool"
mkdir -p "$spool/new" "$work/mail"
# The stand-in sendmail: each message in a file, its arguments in another;
# SENDMAIL_STATUS says how it ends.
cat >"$work/sendmail" <<'SENDMAIL'
#!/bin/sh
n=$(ls "$MAIL_DIR" | grep -c '\.message$' || true)
printf '%s\n' "$@" >"$MAIL_DIR/$n.arguments"
cat >"$MAIL_DIR/$n.message"
exit "${SENDMAIL_STATUS:-0}"
SENDMAIL
chmod +x "$work/sendmail"
export APPFORM_SPOOL="$spool" APPFORM_READER="$program" APPFORM_SENDMAIL="$work/sendmail" \
    MAIL_DIR="$work/mail" APPFORM_BRAKE=0
mails() {
    ls "$work/mail" | grep -c '\.message$' || true
}
notify() {
    "$deploy/appform-notify" >"$work/notify.out" 2>&1 && notify_status=0 || notify_status=$?
}
arrives() { # NAME [CONTENT_FILE]: saved and queued, as appform does
    cp "${2:-$application}" "$spool/$1"
    ln "$spool/$1" "$spool/new/$1"
}
names="APPLI-20270102T101010Z-11.board-a.TXT APPLI-20270102T101011Z-12-2.board.TXT APPLI-20270102T101012Z-4711.b.example.org.TXT"
for name in $names; do arrives "$name"; done

# Each queued application mailed once, to every address, its text whole.
APPFORM_MAIL_TO="sysop@board.example.org second" notify
[ "$notify_status" = 0 ] || { cat "$work/notify.out"; fail "the notifier ended with $notify_status"; }
[ -z "$(ls "$spool/new")" ] || fail "the queue still holds: $(ls "$spool/new")"
[ "$(mails)" = 3 ] || fail "$(mails) mails for 3 applications"
for name in $names; do
    [ "$(stat -c %h "$spool/$name")" = 1 ] || fail "$name is not in the spool alone"
    message=$(grep -l "^Subject: New application: $name\$" "$work/mail"/*.message) ||
        fail "no mail for $name"
    arguments=${message%.message}.arguments
    [ "$(cat "$arguments")" = "$(printf '%s\n' -oi -odi -- sysop@board.example.org second)" ] ||
        fail "sendmail was called with: $(cat "$arguments")"
    sed -n '1,/^$/p' "$message" | grep -qx 'To: sysop@board.example.org, second' ||
        fail "To: in $(cat "$message")"
    sed -n '1,/^$/p' "$message" | grep -qx 'Content-Type: text/plain; charset=UTF-8' ||
        fail "no charset in $(cat "$message")"
    "$program" --read "$spool/$name" >"$work/expected"
    sed '1,/^$/d' "$message" | head -n "$(wc -l <"$work/expected")" | cmp -s - "$work/expected" ||
        fail "the mail for $name does not hold the application as the reader shows it"
    grep -qx "<5>$name told by mail to sysop@board.example.org, second" "$work/notify.out" ||
        fail "no line for $name in: $(cat "$work/notify.out")"
done
# Never twice: a run with nothing queued sends nothing.
notify
[ "$notify_status" = 0 ] && [ "$(mails)" = 3 ] || fail "a second run sent mail again ($notify_status)"

# No MTA here: a notice line for each, and the queue emptied all the same.
arrives APPLI-20270102T111111Z-13.board-a.TXT
APPFORM_SENDMAIL="$work/no-sendmail" notify
[ "$notify_status" = 0 ] || fail "without sendmail the notifier ended with $notify_status"
grep -q '^<5>new application APPLI-20270102T111111Z-13.board-a.TXT (no mail' "$work/notify.out" ||
    fail "no notice line without sendmail: $(cat "$work/notify.out")"
[ -z "$(ls "$spool/new")" ] || fail "without sendmail the queue still holds: $(ls "$spool/new")"

# A mail that fails is an error; the application waits in held/ and the
# next run tells it, once.
arrives APPLI-20270102T121212Z-14.board-a.TXT
before=$(mails)
SENDMAIL_STATUS=75 notify
[ "$notify_status" = 1 ] || fail "a failed mail ended the notifier with $notify_status, not 1"
grep -q '^<3>APPLI-20270102T121212Z-14.board-a.TXT could not be mailed .* it waits in .*/held to be told$' \
    "$work/notify.out" || fail "no error line for the failed mail: $(cat "$work/notify.out")"
[ -z "$(ls "$spool/new")" ] && [ "$(ls "$spool/held")" = APPLI-20270102T121212Z-14.board-a.TXT ] ||
    fail "after a failed mail: queue '$(ls "$spool/new")', held '$(ls "$spool/held")'"
notify
[ "$notify_status" = 0 ] && [ -z "$(ls "$spool/held")" ] && [ "$(mails)" = $((before + 2)) ] ||
    fail "the held application was not told on the next run: $(cat "$work/notify.out")"
notify
[ "$(mails)" = $((before + 2)) ] || fail "a held application was told twice"

# What is not an application leaves the queue untold; the rest is mailed.
printf 'not an application\r\n' >"$work/junk"
arrives APPLI-junk.TXT "$work/junk"
arrives APPLI-20270102T131313Z-15.board-a.TXT
before=$(mails)
notify
[ "$notify_status" = 0 ] || fail "a queued non-application ended the notifier with $notify_status"
grep -q '^<4>APPLI-junk.TXT was taken off .*/new, untold: ' "$work/notify.out" ||
    fail "no warning for the non-application: $(cat "$work/notify.out")"
[ "$(mails)" = $((before + 1)) ] && [ -z "$(ls "$spool/new")" ] ||
    fail "beside a non-application: $(cat "$work/notify.out")"
rm "$spool/APPLI-junk.TXT"

# Whatever else is in the queue is taken off it untold, once, so none can
# keep the path unit firing, and the application beside them is told:
# another name, a dot file, a symbolic link to a file the notifier may
# read, an empty directory, a link to a file outside the spool, a file of
# the spool's name that is not its file; a directory with something in it
# cannot be removed and becomes a dot name that no run looks at again.
echo secret >"$work/secret"
: >"$spool/new/notes.txt"
: >"$spool/new/.hidden"
ln -s "$work/secret" "$spool/new/APPLI-20270102T131314Z-15.board-a.TXT"
mkdir "$spool/new/APPLI-20270102T131315Z-15.board-a.TXT"
cp "$application" "$work/elsewhere.TXT"
ln "$work/elsewhere.TXT" "$spool/new/APPLI-20270102T131316Z-15.board-a.TXT"
cp "$application" "$spool/APPLI-20270102T131317Z-15.board-a.TXT"
cp "$application" "$spool/new/APPLI-20270102T131317Z-15.board-a.TXT"
mkdir -p "$spool/new/full/inside"
arrives APPLI-20270102T131318Z-15.board-a.TXT
before=$(mails)
notify
[ "$notify_status" = 1 ] && [ "$(mails)" = $((before + 1)) ] ||
    fail "the queue's odd entries were mailed, or hid the application ($notify_status): $(cat "$work/notify.out")"
grep -qx '<5>APPLI-20270102T131318Z-15.board-a.TXT told by mail to root' "$work/notify.out" ||
    fail "the application beside the odd entries: $(cat "$work/notify.out")"
[ "$(ls "$spool/new")" = "" ] && [ "$(ls -A "$spool/new" | grep -c '^\.left\.')" = 1 ] &&
    [ -d "$spool/new/$(ls -A "$spool/new")/inside" ] ||
    fail "odd entries left in the queue: $(ls -A "$spool/new")"
for why in "another name" "a symbolic link" "a directory" \
    "APPLI-20270102T131316Z-15.board-a.TXT, a link to a file outside the spool" \
    "APPLI-20270102T131317Z-15.board-a.TXT, but not the spool's file of that name"; do
    grep -qF "<4>an entry of $spool/new that is no application's link ($why) was taken off it, untold" \
        "$work/notify.out" || fail "no line for $why: $(cat "$work/notify.out")"
done
[ "$(grep -c "no application's link (another name) was taken off" "$work/notify.out")" = 2 ] ||
    fail "the other names' lines: $(cat "$work/notify.out")"
grep -q "^<3>an entry of $spool/new that is no application's link (a directory) cannot be removed; it is left as $spool/new/\.left\." \
    "$work/notify.out" || fail "no line for the directory that stays: $(cat "$work/notify.out")"
[ -f "$work/secret" ] && [ -f "$work/elsewhere.TXT" ] && [ -f "$spool/APPLI-20270102T131317Z-15.board-a.TXT" ] ||
    fail "a file the odd entries named was removed"
notify
[ "$notify_status" = 0 ] && [ ! -s "$work/notify.out" ] ||
    fail "the entry left aside was looked at again ($notify_status): $(cat "$work/notify.out")"
rm -r "$spool/new"/.left.*

# A spool file moved away before it was told (rsync --remove-source-files)
# is still told from its last link, the queue's.
arrives APPLI-20270102T131319Z-15.board-a.TXT
rm "$spool/APPLI-20270102T131319Z-15.board-a.TXT"
before=$(mails)
notify
[ "$notify_status" = 0 ] && [ "$(mails)" = $((before + 1)) ] ||
    fail "an application moved out of the spool was not told: $(cat "$work/notify.out")"

# An address that would be an option or a header, or none at all: nothing
# told, every application kept in held/ and the fault said each run; once
# mended, each told once. A reader that does not run holds them the same.
arrives APPLI-20270102T141414Z-16.board-a.TXT
before=$(mails)
for address in "-oQ/tmp" "a@b.c
Bcc: x@y.z" "a@b.c,x@y.z" "   " ""; do
    APPFORM_MAIL_TO="$address" notify
    [ "$notify_status" = 1 ] && grep -q '^<3>APPFORM_MAIL_TO.*; nothing is told: 1 applications wait in .*/held until it is mended' \
        "$work/notify.out" || fail "the address '$address' was taken ($notify_status): $(cat "$work/notify.out")"
done
[ -z "$(ls "$spool/new")" ] && [ "$(ls "$spool/held")" = APPLI-20270102T141414Z-16.board-a.TXT ] &&
    [ "$(mails)" = "$before" ] || fail "a refused address lost or told the application"
arrives APPLI-20270102T141415Z-16.board-a.TXT
APPFORM_READER="$work/no-reader" notify
[ "$notify_status" = 1 ] && [ "$(ls "$spool/held" | wc -l)" = 2 ] && [ "$(mails)" = "$before" ] ||
    fail "without the reader: $(cat "$work/notify.out")"
notify
[ "$notify_status" = 0 ] && [ -z "$(ls "$spool/held")" ] && [ "$(mails)" = $((before + 2)) ] ||
    fail "the held applications once the setting was mended: $(cat "$work/notify.out")"

# Retention: told (no queue link) and older than the days goes; queued,
# held, younger, or not an application's name stays, however lately it was
# read.
arrives APPLI-20270102T141416Z-16.board-a.TXT
arrives APPLI-20270102T141417Z-16.board-a.TXT
mv "$spool/new/APPLI-20270102T141417Z-16.board-a.TXT" "$spool/held/"
expire() {
    "$deploy/appform-expire" >"$work/expire.out" 2>&1 && expire_status=0 || expire_status=$?
}
touch -m -d '100 days ago' "$spool"/APPLI-*
cat "$spool"/APPLI-* >/dev/null && touch -a "$spool"/APPLI-*
cp "$application" "$spool/APPLI-20270102T151515Z-17.board-a.TXT" # told, young
cp "$application" "$spool/other.TXT" && touch -m -d '100 days ago' "$spool/other.TXT"
all=$(ls "$spool" | LC_ALL=C sort | tr '\n' ' ')
APPFORM_KEEP_DAYS='' expire
[ "$expire_status" = 0 ] && [ "$(ls "$spool" | LC_ALL=C sort | tr '\n' ' ')" = "$all" ] ||
    fail "with no days set the retention removed files or failed ($expire_status)"
APPFORM_KEEP_DAYS=90 expire
[ "$expire_status" = 0 ] || { cat "$work/expire.out"; fail "the retention ended with $expire_status"; }
kept="APPLI-20270102T141416Z-16.board-a.TXT APPLI-20270102T141417Z-16.board-a.TXT APPLI-20270102T151515Z-17.board-a.TXT held new other.TXT "
[ "$(ls "$spool" | LC_ALL=C sort | tr '\n' ' ')" = "$kept" ] ||
    fail "after the retention the spool holds: $(ls "$spool")"
[ "$(grep -c '^<6>removed APPLI-.*, told and older than 90 days$' "$work/expire.out")" = 10 ] ||
    fail "the retention's lines: $(cat "$work/expire.out")"
for days in abc 0 -5 123456 "1 2"; do
    APPFORM_KEEP_DAYS=$days expire
    [ "$expire_status" = 1 ] && grep -q '^<3>APPFORM_KEEP_DAYS=' "$work/expire.out" ||
        fail "the days '$days' were taken ($expire_status)"
done
rm -r "$spool/new"
APPFORM_KEEP_DAYS=1 expire
[ "$expire_status" = 1 ] && [ -f "$spool/APPLI-20270102T141416Z-16.board-a.TXT" ] ||
    fail "a spool without a queue had its applications removed ($expire_status)"
echo "notifier: each mailed once, a notice without sendmail, held and retried, junk untold once;" \
    "retention: told and old only"
