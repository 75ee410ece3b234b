-- A query whose post the client module refuses returns 0 yet uses up its cookie: the next query
-- is posted under the next number, and its callback is let go at once, since no answer will come.
-- The client module refuses cookies 1 and 3 (HOLLET_REFUSED_POSTS) and answers nothing.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]

local function posted_cookies()
  local cookies = {}
  for line in io.lines(os.getenv("HOLLET_CALL_LOG")) do
    local cookie = line:match("^queue Post (%-?%d+)\r?$")
    if cookie then cookies[#cookies + 1] = tonumber(cookie) end
  end
  return cookies
end

local held = require("registry").holds

check.cases {
  {"refused posts return 0, keep no callback, and the next query gets the next number", function()
    local results, callbacks, kept = {}, {}, {}
    for i = 1, 5 do
      callbacks[i] = function() end
      results[i] = addin:start_query_url(callbacks[i])
    end
    for i = 1, 5 do kept[i] = held(callbacks[i]) and "held" or "gone" end
    check.eq(table.concat(results, " "), "0 2 0 4 5", "what start_query_url returned")
    check.eq(table.concat(kept, " "), "gone held gone held held", "the callbacks")
    check.eq(table.concat(posted_cookies(), " "), "1 2 3 4 5", "the cookies the client module was given")
  end},
}
