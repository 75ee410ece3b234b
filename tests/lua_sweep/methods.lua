-- The script methods and the delivery of an answer swept over failing script allocations, against
-- a real queryd: every step ends in the method's own result or a memory error caught by pcall, and
-- afterwards the object works as before.
-- arg[1] the indexed sample folder, arg[2] a folder that is not indexed, arg[3] the sample's GCID.
package.path = arg[0]:gsub("[^/\\]+$", "") .. "?.lua;" .. package.path
local check = require "check"
local sweep = require "sweep"
local addin = _G["Velquin.Addin.Hollet"]
local indexed, unknown, sample_gcid = arg[1], arg[2], arg[3]
local sample = indexed .. "\\sample one.bin"
local saved = unknown .. "\\swept lines.txt"
local lines = {"alpha", 42, "中文", "omega"}
local saved_bytes = "alpha\r\n42\r\n\214\208\206\196\r\nomega\r\n"

local function read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local bytes = f:read("*a")
  f:close()
  return bytes
end

-- Pumps until the answer for cookie came to the callback made by answer_for; (failed, link).
local answers = {}
local function answer_for(cookie_box)
  return function(cookie, failed, link)
    if cookie == cookie_box[1] then answers[cookie] = {failed, link} end
  end
end
local function wait_for(cookie)
  check.truthy(host.run_until(function() return answers[cookie] ~= nil end, 20000), "answer " .. cookie)
  local a = answers[cookie]
  answers[cookie] = nil
  return a[1], a[2]
end
local held = require("registry").holds
local function ask()
  local box = {}
  box[1] = addin:start_query_url(answer_for(box))
  check.truthy(box[1] > 0, "the query was posted")
  return wait_for(box[1])
end

-- Texts the methods give back are compared in another form: a string the script still holds would
-- be found again rather than made, and its allocation never swept.
local sample_cid_lower = addin:calc_file_cid(sample):lower()
check.eq(#sample_cid_lower, 40)

check.cases {
  {"calc_file_cid", function()
    sweep.run("calc_file_cid", function() return addin:calc_file_cid(sample) end, function(n, cid)
      check.eq(n, 1, "results")
      check.eq(cid:lower(), sample_cid_lower)
    end)
  end},

  {"GetFileSize", function()
    sweep.run("GetFileSize", function() return addin:GetFileSize(sample) end, function(n, size)
      check.eq(n, 1, "results")
      check.eq(size, 100000)
    end)
  end},

  {"start_query_url: a cookie that is answered, or 0 with nothing registered", function()
    local last
    local box = {}
    local callback = answer_for(box)
    sweep.run("start_query_url", function() return addin:start_query_url(callback) end, function(n, cookie)
      check.eq(n, 1, "results")
      check.eq(type(cookie), "number")
      if cookie > 0 then
        -- Cookies and listener numbers keep step: nothing was used up by a step that failed.
        if last then check.eq(cookie, last + 1, "the next cookie") end
        last = cookie
        box[1] = cookie
        local failed = wait_for(cookie)
        check.eq(failed, 0, "the sample is known")
      end
      -- Its answer let go of it, or nothing was registered.
      check.truthy(not held(callback), "the callback is let go")
    end)
  end},

  {"cancel", function()
    local pending
    sweep.run("cancel", function() return addin:cancel(pending) end, function(n)
      check.eq(n, 0, "results")
    end, function() pending = addin:start_query_url(function() end) end)
    addin:cancel(pending)
  end},

  {"Save", function()
    -- Each step starts from an old list, which a Save that fails leaves as it was.
    local old = "the old list\r\n"
    sweep.run("Save", function() return addin:Save(saved, lines) end, function(n, result)
      if n == 1 then
        check.eq(result, 1)
        check.eq(read(saved), saved_bytes, "the file")
      else
        check.eq(n, 0, "results: 1, or none when the lines could not be written")
        check.eq(read(saved), old, "the file after a Save that failed")
      end
    end, function()
      local f = assert(io.open(saved, "wb"))
      f:write(old)
      f:close()
    end)
  end},

  {"an answer delivered to three waiting callbacks", function()
    -- Three queries out at once: the first answer reaches all three callbacks, the next the two
    -- still waiting, the last its own one; each answer lets go of its own query's callback. A step
    -- sweeps the delivery of the first answer; the others come in unarmed before the next step.
    local cookies, heard, callbacks = {}, {}, {}
    local function settle()
      -- An answer lets go of its callback even when the failure dropped that callback's call.
      check.truthy(host.run_until(function()
        for _, f in ipairs(callbacks) do
          if held(f) then return false end
        end
        return true
      end, 20000), "the three callbacks let go")
    end
    -- How many callbacks heard each answer: the step's numbers are made beforehand, so that
    -- counting allocates nothing.
    local function counts()
      local list = {}
      for i, cookie in ipairs(cookies) do
        list[i] = heard[1][cookie] + heard[2][cookie] + heard[3][cookie]
      end
      table.sort(list)
      return list
    end
    local function most_heard()
      local most = 0
      for _, cookie in ipairs(cookies) do
        most = math.max(most, heard[1][cookie] + heard[2][cookie] + heard[3][cookie])
      end
      return most
    end
    sweep.run("answer to three callbacks",
      function() return host.run_until(function() return most_heard() >= 2 end, 20000) end,
      function(n, arrived)
        check.eq(n, 1, "results")
        check.truthy(arrived, "the first answer reached the callbacks")
        settle()
        for k = 1, 3 do
          for _, cookie in ipairs(cookies) do
            check.truthy(heard[k][cookie] <= 1, "callback " .. k .. " called once at most for " .. cookie)
          end
        end
      end,
      function()
        -- A step that ran out of memory before the answers came leaves them to come now.
        settle()
        cookies, heard, callbacks = {}, {{}, {}, {}}, {}
        for k = 1, 3 do
          callbacks[k] = function(c)
            local h = heard[k]
            if h[c] then h[c] = h[c] + 1 end
          end
          cookies[k] = addin:start_query_url(callbacks[k])
          check.truthy(cookies[k] > 0, "posted")
        end
        for k = 1, 3 do
          for _, cookie in ipairs(cookies) do heard[k][cookie] = 0 end
        end
      end)
    check.eq(table.concat(counts(), " "), "1 2 3", "callbacks that heard each answer of the untouched step")
  end},

  {"a second Initialize publishes the object again, or leaves the one before", function()
    local before = addin
    -- Publishing happens below the add-in's Initialize: a memory error there would have to cross
    -- the add-in's COM frames to reach the script, so none may come back.
    local _, raised = sweep.run("Initialize", function() return host.initialize_addin() end, function(n, hr)
      check.eq(n, 1, "results")
      check.eq(hr, 0, "HRESULT")
      local now = _G["Velquin.Addin.Hollet"]
      check.eq(getmetatable(now), getmetatable(before), "the class")
      check.eq(now:GetFileSize(sample), 100000)
    end)
    check.eq(raised, 0, "memory errors out of Initialize")
    addin = _G["Velquin.Addin.Hollet"]
  end},

  {"afterwards the object works as before", function()
    check.eq(addin:calc_file_cid(sample):lower(), sample_cid_lower)
    check.eq(addin:GetFileSize(sample), 100000)
    local failed, link = ask()
    check.eq(failed, 0)
    print("link: " .. link)
    print("expect: name: sample one.bin")
    print("expect: cid: " .. sample_cid_lower:upper())
    print("expect: size: 100000")
    print("expect: gcid: " .. sample_gcid)
    print("expect: tid: ok")
    check.eq(addin:Save(saved, lines), 1)
    check.eq(read(saved), saved_bytes)
    local unknown_file = unknown .. "\\not indexed.bin"
    check.truthy(addin:calc_file_cid(unknown_file))
    check.eq((ask()), 1, "a file the catalogue does not know")
  end},
}
