-- start_query_url and cancel as a script sees them: what stays referenced in the script registry.
local check = require "check"
local obj = _G["Velquin.Addin.Hollet"]

local function held(f)
  for _, v in pairs(debug.getregistry()) do
    if v == f then return true end
  end
  return false
end

check.cases {
  {"cancel removes the latest registration only", function()
    local first, second = function() end, function() end
    obj:start_query_url(first)
    obj:start_query_url(second)
    check.truthy(held(first) and held(second), "both held")
    obj:cancel(1)
    check.truthy(held(first), "the first stays")
    check.truthy(not held(second), "the latest goes")
    obj:cancel(1)
    check.truthy(held(first), "a second cancel finds no new registration")
  end},

  {"a value that is not a function takes the latest place and nothing is released for it", function()
    local f = function() end
    obj:start_query_url(f)
    obj:start_query_url(42)
    obj:cancel(0)
    check.truthy(held(f), "the function stays")
    obj:cancel(0)
    check.truthy(held(f), "it is never the latest again")
  end},

  {"a registration from a coroutine holds the function after the coroutine ends", function()
    local f = function() end
    coroutine.wrap(function() obj:start_query_url(f) end)()
    collectgarbage("collect")
    check.truthy(held(f))
    obj:cancel(0)
    check.truthy(not held(f))
  end},
}
