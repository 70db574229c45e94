# Sourced by the focus end-to-end scripts after home.sh: the program with one agent role
# that may click and type anywhere without waiting for a person, and helpers to drive it.
focus_profile() {
  mkdir -p "$XDG_CONFIG_HOME/Larkspindle"
  local snapshot='{"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":1,"colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{"launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,"clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"ko","autoRolesRaw":[{"id":"agent-e2e","name":"E2E","rank":"lead","canClick":true,"canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},"messages":[]}'
  python3 -c 'import json,sys; print(json.dumps({"Larkspindle.frontend.v1": sys.argv[1], "Larkspindle.onboarding.seen": True}))' "$snapshot" \
    >"$XDG_CONFIG_HOME/Larkspindle/defaults.json"
}

log="$XDG_DATA_HOME/Larkspindle/larkspindle.log"
fail=0

# Starts the program on $DISPLAY and waits for its agent key; sets $pid and $token.
focus_start() {
  local since
  since=$(cat "$log" 2>/dev/null | grep -c "시작 pid=")
  QT_QPA_PLATFORM=xcb "$program" >>"$home/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    [ "$(cat "$log" 2>/dev/null | grep -c "시작 pid=")" -gt "$since" ] &&
      [ -s "$XDG_DATA_HOME/Larkspindle/agent-token" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  token=$(cat "$XDG_DATA_HOME/Larkspindle/agent-token" 2>/dev/null) ||
    { echo "no agent key"; tail -n 20 "$home/out.txt"; exit 1; }
  sleep 0.5 # the agent server listens once the loop runs
}

# One agent action; prints the reply.
act_reply() {
  curl -s --max-time 15 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$1" http://127.0.0.1:58310/v1/act
}
# An action that must succeed.
act() {
  local reply
  reply=$(act_reply "$1")
  case "$reply" in
    *'"ok":true'*) ;;
    *) echo "refused: $1 -> $reply"; fail=1 ;;
  esac
}
agent_to() { act "{\"cursor\":\"agent-e2e\",\"t\":\"to\",\"x\":$1,\"y\":$2}"; }

# Waits for a line matching the extended regular expression $2 in file $1.
wait_line() {
  for _ in $(seq 1 ${3:-100}); do grep -qE -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "never saw '$2' in $(basename "$1"):"; tail -n 15 "$1"; fail=1; return 1
}

# A target's "ready" line and its fields: field <file> <name>.
field() { grep -m1 '^ready ' "$1" | tr ' ' '\n' | grep "^$2=" | cut -d= -f2; }
