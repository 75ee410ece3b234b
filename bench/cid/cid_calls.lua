-- One calc_file_cid call through the host. Arguments: CALLS FILE...
-- The calls run in five rounds over the files in turn; each file's best round counts, so a burst
-- of load elsewhere on the machine does not decide the figure. Prints "CID microseconds-per-call".
local obj = _G["Velquin.Addin.Hollet"]
local rounds = 5
local calls = math.ceil(tonumber(arg[1]) / rounds)
local files, best, cids = {}, {}, {}
for i = 2, #arg do
  files[#files + 1] = arg[i]
  cids[#files] = obj:calc_file_cid(arg[i]) or error("no CID for " .. arg[i])
  best[#files] = math.huge
end
for _ = 1, rounds do
  for i, file in ipairs(files) do
    local start = os.clock()
    for _ = 1, calls do obj:calc_file_cid(file) end
    best[i] = math.min(best[i], (os.clock() - start) * 1e6 / calls)
  end
end
for i = 1, #files do print(string.format("%s %.2f", cids[i], best[i])) end
