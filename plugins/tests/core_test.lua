-- The plug-ins' protocol core under plain Lua 5.1, against the real zelvatrin.
-- usage: lua5.1 core_test.lua <folder of plugins/common> <build/bin> <scratch folder>
local common, bin, scratch = arg[1], arg[2], arg[3]
package.path = common .. "/?.lua;" .. package.path
local quote = require "zelvatrin_quote"
local status = require "zelvatrin_status"
local job_module = require "zelvatrin_job"

local failures = 0
local function check(condition, what)
  if not condition then
    failures = failures + 1
    print("FAIL: " .. what)
  end
end
local function sh(command)
  local ok = os.execute(command)
  return ok == 0 or ok == true
end
local function sleep(seconds) os.execute("sleep " .. seconds) end
assert(sh("rm -rf " .. quote.sh(scratch) .. " && mkdir -p " .. quote.sh(scratch)))

-- sh quoting: the shell gives back every text byte for byte.
for _, text in ipairs({ "plain", "with space", "it's", 'say "hi"', "$HOME `x` \\ ;&|<>*?", "张三 照片", "" }) do
  local pipe = io.popen("printf '%s' " .. quote.sh(text))
  local back = pipe:read("*a")
  pipe:close()
  check(back == text, "sh quoting of [" .. text .. "] gave [" .. back .. "]")
end

-- cmd.exe quoting: what CommandLineToArgvW reads back, and the texts refused.
local cmd_cases = {
  { "C:\\Program Files\\z\\zelvatrin.exe", '"C:\\Program Files\\z\\zelvatrin.exe"' },
  { "C:\\work\\", '"C:\\work\\\\"' },
  { "a&b^c", '"a&b^c"' },
  { "100%", nil, "%" },
  { 'say "x"', nil, '"' },
  { "C:\\照片", nil, "ASCII" },
}
for _, case in ipairs(cmd_cases) do
  local word, err = quote.cmd(case[1])
  if case[2] then
    check(word == case[2], "cmd quoting of " .. case[1] .. " gave " .. tostring(word or err))
  else
    check(word == nil and string.find(err, case[3], 1, true), "cmd refuses " .. case[1])
  end
end

-- Progress records: only a whole record counts.
local progress_cases = {
  { "37\t2\t4\n", 37, 2, 4 }, { "37\t2\t4", nil }, { "37\t2", nil }, { "", nil }, { "x\t1\t1\n", nil },
}
for _, case in ipairs(progress_cases) do
  local percent, job, total = status.parse_progress(case[1])
  check(percent == case[2] and job == case[3] and total == case[4],
    "progress record [" .. case[1] .. "]")
end

-- Status reports.
local report = status.parse_status(
  "CODE=0\nSTATUS=OK\nSUMMARY=8 frames\nOUTPUT=/a/b_01.dng\nOUTPUT=/a/b_02.dng\n---MESSAGE---\nline 1\n第二行\n")
check(report and report.code == 0 and report.token == "OK" and report.summary == "8 frames" and
  #report.outputs == 2 and report.outputs[2] == "/a/b_02.dng" and report.message == "line 1\n第二行",
  "a full status report is read")
local short = status.parse_status("CODE=130\nSTATUS=CANCELLED\n")
check(short and short.code == 130 and #short.outputs == 0 and short.message == "", "a two-line report")
check(status.parse_status("CODE=0\nSTAT") == nil, "a half-written report is not taken")
check(select(2, status.parse_status(nil)) == "zelvatrin left no status report", "no report")

-- The cmd.exe command line: only the work folder and program pass through the process start.
local win = assert(job_module.prepare({
  program = "..\\zelvatrin.exe", frames = { scratch .. "/x.NEF" }, output = "merged.dng",
  split = 2, work_folder = scratch, style = "cmd", relative = true, ca_correction = false,
}))
win.work_folder = "C:\\Plugins\\zelvatrin.lrplugin\\work"
check(win:command() == '"cd /d "C:\\Plugins\\zelvatrin.lrplugin\\work" && "..\\zelvatrin.exe" '
  .. '"--input-list" "frames.txt" "-o" "merged.dng" "--split" "2" "--no-ca-correction" '
  .. '"--progress-file" "progress.txt" "--cancel-file" "cancel" "--status-file" "status.txt" '
  .. '"--quiet" > "log.txt" 2>&1"', "cmd command line: " .. tostring(win:command()))
win:cleanup()
check(select(2, job_module.prepare({ program = "z", frames = { "a" }, output = "o", split = 3,
  work_folder = scratch })) == "split must be 1, 2, 4 or 8, not 3", "a bad split is an error value")

-- Real runs. Frames, output and work folder in folders with spaces, quotes and Chinese.
local odd = scratch .. "/burst 'q' \"dq\" 像素位移"
assert(sh("mkdir -p " .. quote.sh(odd .. "/work")))
local function generate(folder, shots, width, height)
  assert(sh(quote.sh(bin .. "/zelvatrin-burstgen") .. " --shots " .. shots .. " --width " .. width
    .. " --height " .. height .. " --out " .. quote.sh(folder) .. " > /dev/null"))
  local frames = {}
  for i = 1, shots do frames[i] = string.format("%s/DSC_%04d.NEF", folder, i) end
  return frames
end

local function run(frames, output, split, on_progress)
  local job = assert(job_module.prepare({ program = bin .. "/zelvatrin", frames = frames,
    output = output, split = split, work_folder = odd .. "/work", style = "sh" }))
  local started = os.time()
  assert(sh(assert(job:background_command())))
  local code
  repeat
    sleep(0.1)
    if on_progress then on_progress(job, job:progress()) end
    code = job:exit_code()
  until code or os.time() - started > 120
  return job, code
end

local frames = generate(odd .. "/eight", 8, 320, 240)
local folder, stem = job_module.split_path(frames[1])
local output = assert(job_module.free_output(folder, stem, ".dng", 1))
check(output == odd .. "/eight/DSC_0001_merged.dng", "first free output name: " .. output)
local seen = {}
local job, code = run(frames, output, 1, function(_, percent) if percent then seen[#seen + 1] = percent end end)
local result, err = job:result(code)
check(code == 0 and result and result.token == "OK", "a generated burst merges: " .. tostring(err))
check(result and #result.outputs == 1 and result.outputs[1] == output and job_module.exists(output),
  "the merge is the planned output")
check(job:progress() == 100, "the last progress record is 100")
job:cleanup()
check(job_module.free_output(folder, stem, ".dng", 1) == odd .. "/eight/DSC_0001_merged-2.dng",
  "a taken name is not reused")

-- Split into two outputs.
local split_output = odd .. "/eight/split.dng"
job, code = run(frames, split_output, 2)
result = job:result(code)
check(code == 0 and result and #result.outputs == 2 and result.outputs[2] == odd .. "/eight/split_02.dng"
  and job_module.exists(result.outputs[2]), "--split 2 gives two outputs")
job:cleanup()

-- Incomplete bursts: shot 4 of the eight missing, and seven frames.
local incomplete_cases = {
  { { frames[1], frames[2], frames[3], frames[5] }, 3, "INVALID_INPUT", "缺少第 4 帧" },
  { { frames[1], frames[2], frames[3], frames[5], frames[6], frames[7], frames[8] }, 2, "INVALID_INPUT",
    "当前输入了 7 张照片" },
}
for _, case in ipairs(incomplete_cases) do
  local incomplete_output = odd .. "/eight/incomplete.dng"
  job, code = run(case[1], incomplete_output, 1)
  result, err = job:result(code)
  check(code == case[2] and result and result.token == case[3] and result.message ~= "",
    #case[1] .. " frames are refused: " .. tostring(code) .. " " .. tostring(err))
  check(not job_module.exists(incomplete_output), "a refused burst leaves no output")
  local text = result and job_module.describe(result) or ""
  check(string.find(text, "not one complete pixel-shift burst", 1, true) and string.find(text, case[4], 1, true),
    "the refusal text has the English sentence and the program's words: " .. text)
  print("refusal shown to the user:\n" .. text .. "\n")
  job:cleanup()
end

-- Cancel mid-merge: the cancel file once the merge has reported progress.
local big = generate(odd .. "/sixteen", 16, 1600, 1200)
local cancel_output = odd .. "/sixteen/cancelled.dng"
local cancelled_at
job, code = run(big, cancel_output, 1, function(j, percent)
  if percent and not j.cancel_requested then
    cancelled_at = percent
    assert(j:cancel())
  end
end)
result = job:result(code)
check(code == 130 and result and result.token == "CANCELLED", "cancel gives 130: " .. tostring(code))
check(cancelled_at ~= nil and cancelled_at < 100, "the cancel came mid-merge")
local leftovers = io.popen("ls -A " .. quote.sh(odd .. "/sixteen") .. " | grep -v '^DSC_'"):read("*a")
check(leftovers == "", "a cancelled merge leaves no file: " .. leftovers)
job:cleanup()

-- The Lightroom flow with a host made of sh: staged in the work folder, moved beside the frames.
local flow = require "zelvatrin_flow"
local function sh_host(cancel_at)
  local host = { exit_file = odd .. "/work/flow-exit.txt", seen = {} }
  os.remove(host.exit_file)
  function host.start(command)
    assert(sh("( " .. command .. "; echo $? > " .. quote.sh(host.exit_file) .. " ) &"))
  end
  function host.finished()
    local text = job_module.read_file(host.exit_file)
    return text and tonumber(string.match(text, "^(%d+)\n")) or nil
  end
  function host.sleep(seconds) sleep(seconds) end
  function host.progress(percent) host.seen[#host.seen + 1] = percent end
  function host.cancelled() return cancel_at ~= nil and #host.seen > 0 end
  host.exists = job_module.exists
  function host.move(from, to) return os.rename(from, to) end
  return host
end
local flow_result, flow_err = flow.merge(sh_host(), { program = bin .. "/zelvatrin",
  frames = { frames[8], frames[2], frames[3], frames[4], frames[5], frames[6], frames[7], frames[1] },
  work_folder = odd .. "/work", style = "sh" })
check(flow_result and flow_result.token == "OK" and flow_result.outputs[1] == odd .. "/eight/DSC_0001_merged-2.dng"
  and job_module.exists(flow_result.outputs[1]), "the flow merges and moves the output beside the frames: "
  .. tostring(flow_err or flow_result.text))
check(not job_module.exists(odd .. "/work/merged.dng") and not job_module.exists(odd .. "/work/status.txt"),
  "the flow leaves nothing in the work folder")
flow_result = flow.merge(sh_host(true), { program = bin .. "/zelvatrin", frames = big,
  work_folder = odd .. "/work", style = "sh" })
check(flow_result and flow_result.token == "CANCELLED" and #flow_result.outputs == 0, "the flow cancels")
check(io.popen("ls -A " .. quote.sh(odd .. "/sixteen") .. " | grep -v '^DSC_'"):read("*a") == "",
  "a cancelled flow leaves no file beside the frames")
flow_result = flow.merge(sh_host(), { program = bin .. "/zelvatrin",
  frames = { frames[1], frames[2], frames[3], frames[5] }, work_folder = odd .. "/work", style = "sh" })
check(flow_result and flow_result.token == "INVALID_INPUT" and #flow_result.outputs == 0 and
  string.find(flow_result.text, "[ERROR]", 1, true), "the flow reports a refusal")

-- A program that is not there: a clear error value, not a crash.
local missing = assert(job_module.prepare({ program = odd .. "/no such zelvatrin", frames = frames,
  output = odd .. "/eight/never.dng", work_folder = odd .. "/work", style = "sh" }))
assert(sh(missing:command()) == false)
local none, none_err = missing:result(127)
check(none == nil and string.find(none_err, "zelvatrin left no status report (exit code 127)", 1, true),
  "a missing program is an error value: " .. tostring(none_err))
missing:cleanup()

print(failures == 0 and "core tests: all passed" or ("core tests: " .. failures .. " failure(s)"))
os.exit(failures == 0 and 0 or 1)
