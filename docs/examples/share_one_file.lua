-- share_one_file.lua FILE: asks for FILE's share link and waits for that one answer.

-- Calls on_done(link) once with the share link of path, or on_done(nil, why) when there is none.
local function request_link(addin, path, on_done)
  if not addin:calc_file_cid(path) then
    on_done(nil, "cannot read " .. path)
    return
  end
  local cookie  -- known once start_query_url returns; no answer can come before that
  local function on_answer(answered, failed, link)
    -- Every registered callback hears every answer: take only our own. It comes once, and this
    -- function is let go after it.
    if answered ~= cookie then return end
    if failed == 0 then
      on_done(link)
    else
      -- failed is 1 both for a file the server does not know and for a server that did not answer.
      on_done(nil, "the query server does not know this file, or cannot be reached")
    end
  end
  cookie = addin:start_query_url(on_answer)
  if cookie == 0 then on_done(nil, "the query could not be sent") end
end

local addin = _G["Velquin.Addin.Hollet"]
local result, reason
request_link(addin, arg[1], function(link, why) result, reason = link or false, why end)
-- The stand-in host waits by pumping messages; a real host's scripts return to the host instead.
if not host.run_until(function() return result ~= nil end, 20000) then
  reason = "no answer in time"
end
if result then print(result) else print("no link: " .. reason) end
