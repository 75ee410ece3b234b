-- What the server receives as body.cid, read back from a recording server: arg[1] is a sample
-- file, arg[2] the Unix path of the file where the server appends each request's CID. The cases
-- run in order in one process: the add-in's current CID carries over from case to case.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
local sample = arg[1]
local record = "Z:" .. arg[2]:gsub("/", "\\")
local folder = record:match("^(.*)\\[^\\]*$")
local missing = folder .. "\\no such file.bin"

local cleared = assert(io.open(record, "w"))
cleared:close()

local function recorded()
  local lines = {}
  for line in io.lines(record) do lines[#lines + 1] = line end
  return lines
end

-- Posts a query, waits for its answer and returns the CID the server received for it.
local function sent_cid()
  local before = #recorded()
  local answered
  local cookie
  cookie = addin:start_query_url(function(c) if c == cookie then answered = true end end)
  check.truthy(cookie > 0, "the query was posted")
  check.truthy(host.run_until(function() return answered end, 20000), "an answer came")
  local lines = recorded()
  check.eq(#lines, before + 1, "requests the server received")
  return lines[#lines]
end

local zeros = string.rep("0", 40)
local sample_cid
local other = folder .. "\\other sample.txt"

check.cases {
  {"before any calc_file_cid the query names forty zeros", function()
    check.eq(sent_cid(), zeros)
  end},

  {"a calc_file_cid that fails before any other leaves forty zeros", function()
    check.eq(addin:calc_file_cid(missing), nil)
    check.eq(sent_cid(), zeros)
  end},

  {"a computed CID is what the query names", function()
    sample_cid = addin:calc_file_cid(sample)
    check.eq(#sample_cid, 40)
    check.truthy(sample_cid ~= zeros, "a real CID")
    check.eq(sent_cid(), sample_cid)
  end},

  {"after a failed calc_file_cid the query names the last computed CID", function()
    check.eq(addin:calc_file_cid(missing), nil)
    check.eq(addin:calc_file_cid(folder), nil, "a folder is no file")
    check.eq(sent_cid(), sample_cid)
  end},

  {"the next computed CID replaces it", function()
    local f = assert(io.open(other, "wb"))
    f:write("a file of its own\r\n")
    f:close()
    local other_cid = addin:calc_file_cid(other)
    check.truthy(other_cid and other_cid ~= sample_cid, "another CID")
    check.eq(sent_cid(), other_cid)
    os.remove(other)
  end},
}
