-- Asks the add-in for the share link of arg[1] and prints it. Exit status 1 when there is none.
local addin = _G["Velquin.Addin.Hollet"]
local path = assert(arg[1], "usage: share.lua FILE")

if not addin:calc_file_cid(path) then
  io.stderr:write("share: cannot read ", path, "\n")
  os.exit(1)
end

local answer
local cookie
cookie = addin:start_query_url(function(answered, failed, link)
  if answered == cookie then answer = {failed = failed, link = link} end
end)
if cookie == 0 then
  io.stderr:write("share: the query could not be sent\n")
  os.exit(1)
end

if not host.run_until(function() return answer ~= nil end, 30000) then
  io.stderr:write("share: no answer from the query server\n")
  os.exit(1)
end
if answer.failed ~= 0 then
  io.stderr:write("share: the query server does not know this file\n")
  os.exit(1)
end
print(answer.link)
