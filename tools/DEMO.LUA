-- DEMO.LUA - logs on to the KORVELT demo board by itself, as DEMO.SPT does: reads the
-- bulletins into the capture file BULLETIN.CAP, writes a note in the session log and
-- hangs up. It also asks for new messages and branches on the answer, and handles a
-- prompt that does not come in time itself. KORVELT runs it for the demo directory's
-- first entry when there is no SCRIPTS/DEMO.SPT; see docs/scripts.md.

local entry = korvelt.entry()

-- Waits for one of the texts; when none comes in time, the smart responder answers the
-- prompt on the screen once and the wait starts again. A second time-out ends the call.
local function expect(texts, seconds, nocase)
  local which, caught, found = korvelt.wait(texts, (seconds or 20) * 1000, nocase)
  if which then return which, caught, found end
  korvelt.log("No answer in time, guessed '" .. korvelt.smart() .. "'")
  which, caught, found = korvelt.wait(texts, (seconds or 20) * 1000, nocase)
  if which then return which, caught, found end
  korvelt.message("The board did not answer: hanging up")
  korvelt.hangup()
  error("the board did not answer")
end

-- The board asks for its display type first.
expect("VT(5)2?")
korvelt.send("A")

expect("What is your name?")
korvelt.send("Demo Caller\r")
expect("Password:")
korvelt.send(entry.password .. "\r")

-- The news ends in a "more" prompt, then comes a question.
expect({"press enter"}, 20, true)
korvelt.send("\r")
expect("new messages since your last call (Y/N)?")
korvelt.send("Y")

-- The answer: new mail to read, or none; a silence of 5 seconds is taken as none.
local which, caught, count = korvelt.wait({korvelt.pattern("(%d+) new mail"), "No new messages"}, 5000)
if which == 1 then
  korvelt.log("The board has " .. count .. " new mail")
  expect("Command?")
  korvelt.send("R")
elseif which == 2 then
  korvelt.log("No new mail on the demo board")
else
  korvelt.log("No answer about new mail")
end

expect("Command?")
korvelt.capture(true, "BULLETIN")
korvelt.send("B")
expect("More (Y/n)?")
korvelt.send("Y")
expect("Command?")
korvelt.capture(false)
korvelt.log("Read the demo board's bulletins into BULLETIN.CAP")

korvelt.send("G")
expect("Log off now (Y/N)?")
korvelt.send("Y")
expect("Goodbye")
korvelt.hangup()
