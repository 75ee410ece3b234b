-- start_query_url and cancel as a script sees them: what stays referenced in the script registry.
-- No messages are pumped, so no answer comes while a case runs.
local check = require "check"
local obj = _G["Velquin.Addin.Hollet"]

local held = require("registry").holds

check.cases {
  {"cancel removes the listener of the query it names, whichever was started last", function()
    local first, second, third = function() end, function() end, function() end
    local c1, c2, c3 = obj:start_query_url(first), obj:start_query_url(second), obj:start_query_url(third)
    check.truthy(c1 > 0 and c2 > 0 and c3 > 0, "posted")
    obj:cancel(c1)
    check.truthy(not held(first), "the first goes")
    check.truthy(held(second) and held(third), "the others stay")
    obj:cancel(c3)
    check.truthy(not held(third), "the third goes")
    check.truthy(held(second), "the second stays")
    obj:cancel(c2)
    check.truthy(not held(second), "the second goes with its own cookie")
  end},

  {"a cookie that names no outstanding query removes nothing", function()
    local f = function() end
    local cookie = obj:start_query_url(f)
    for _, other in ipairs {0, -1, cookie + 1, cookie - 1, 2147483647} do
      obj:cancel(other)
      check.truthy(held(f), "after cancel(" .. other .. ")")
    end
    obj:cancel(cookie)
    check.truthy(not held(f), "its own cookie")
    local g = function() end
    local next_cookie = obj:start_query_url(g)
    obj:cancel(cookie)
    check.truthy(held(g), "a cookie already cancelled names nothing")
    obj:cancel(next_cookie)
  end},

  {"a number that is not an integer of 32 bits names no query, not the one it would round to", function()
    local f = function() end
    local cookie = obj:start_query_url(f)
    check.truthy(cookie > 0, "posted")
    local others = {cookie + 2^32, cookie - 2^32, cookie + 2^40, cookie + 0.4, cookie - 0.4,
                    tostring(cookie + 0.5), 1/0, -1/0, 0/0}
    for _, other in ipairs(others) do
      check.eq(check.count(obj:cancel(other)), 0, "results")
      check.truthy(held(f), "after cancel(" .. tostring(other) .. ")")
    end
    obj:cancel(tostring(cookie))
    check.truthy(not held(f), "its own cookie, as text")
  end},

  {"a value that is not a function gets a query whose cancel releases nothing else", function()
    local f = function() end
    local c1 = obj:start_query_url(42)
    local c2 = obj:start_query_url(f)
    check.truthy(c1 > 0 and c2 == c1 + 1, "both posted")
    obj:cancel(c1)
    check.truthy(held(f), "the function stays")
    obj:cancel(c2)
    check.truthy(not held(f), "and goes with its own cookie")
  end},

  {"a registration from a coroutine holds the function after the coroutine ends", function()
    local f = function() end
    local cookie
    coroutine.wrap(function() cookie = obj:start_query_url(f) end)()
    collectgarbage("collect")
    check.truthy(held(f))
    obj:cancel(cookie)
    check.truthy(not held(f))
  end},
}
