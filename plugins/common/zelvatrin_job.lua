-- One zelvatrin run for a plug-in: the input list and side-channel files in the plug-in's
-- own work folder, the command line, progress, cancel and the outcome. The host starts the
-- command (darktable in the background, Lightroom in a task) and polls.
-- Plain Lua 5.1, no C modules. Errors are returned as nil and a text.
local quote = require "zelvatrin_quote"
local status = require "zelvatrin_status"

local M = {}
local Job = {}
Job.__index = Job

local function read_file(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end

local function write_file(path, text)
  local file, err = io.open(path, "wb")
  if not file then return nil, "cannot write " .. path .. ": " .. tostring(err) end
  local ok, write_err = file:write(text)
  file:close()
  if not ok then return nil, "cannot write " .. path .. ": " .. tostring(write_err) end
  return true
end

M.read_file = read_file

--- True when something can be opened at `path`.
function M.exists(path)
  local file = io.open(path, "rb")
  if file then file:close() return true end
  return false
end

local function join(folder, name, separator)
  local last = string.sub(folder, -1)
  if last == "/" or last == "\\" then return folder .. name end
  return folder .. separator .. name
end
M.join = join

--- The folder part and the stem of a file path ("/a/DSC_0001.NEF" gives "/a", "DSC_0001").
function M.split_path(path)
  local folder, name = string.match(path, "^(.*)[/\\]([^/\\]*)$")
  if not folder then folder, name = "", path end
  local stem = string.match(name, "^(.+)%.[^.]*$") or name
  return folder, stem
end

-- The files one output request becomes: the path itself, or stem_01 ... with --split.
local function planned_outputs(path, split)
  if split <= 1 then return { path } end
  local base, extension = string.match(path, "^(.*)(%.[^./\\]*)$")
  if not base then base, extension = path, ".NEFX" end
  local names = {}
  for i = 1, split do names[i] = string.format("%s_%02d%s", base, i, extension) end
  return names
end
M.planned_outputs = planned_outputs

--- A merged file name in `folder` after the burst's first frame that no file takes yet:
--- <stem>_merged<extension>, then <stem>_merged-2<extension>, and so on.
function M.free_output(folder, stem, extension, split, separator, exists)
  exists = exists or M.exists
  for n = 1, 999 do
    local name = stem .. "_merged" .. (n > 1 and ("-" .. n) or "") .. extension
    local path = join(folder, name, separator or "/")
    local taken = false
    for _, planned in ipairs(planned_outputs(path, split)) do
      if exists(planned) then taken = true end
    end
    if not taken then return path end
  end
  return nil, "no free name for the merge of " .. stem .. " in " .. folder
end

--- Prepares a run. `options`:
---   program       path of zelvatrin (or zelvatrin.exe)
---   frames        list of the frames' paths (UTF-8), in burst order
---   output        path of the merged file (with split > 1, the base of the numbered names)
---   split         1, 2, 4 or 8
---   ca_correction boolean (default true)
---   work_folder   an existing folder of the plug-in's own, for this run alone
---   style         "sh" or "cmd"
---   relative      (cmd) run inside the work folder with bare names there, so that only the
---                 work folder and program paths go through the process start
--- Writes the input list (UTF-8, one path a line) and removes stale side-channel files.
function M.prepare(options)
  local split = tonumber(options.split) or 1
  if split ~= 1 and split ~= 2 and split ~= 4 and split ~= 8 then
    return nil, "split must be 1, 2, 4 or 8, not " .. tostring(options.split)
  end
  if type(options.frames) ~= "table" or #options.frames == 0 then
    return nil, "no frames selected"
  end
  if not options.program or options.program == "" then
    return nil, "the path of zelvatrin is not set"
  end
  if not options.output or options.output == "" then return nil, "no output path" end
  local style = options.style or "sh"
  local separator = style == "cmd" and "\\" or "/"
  local work = options.work_folder
  local job = setmetatable({
    program = options.program, frames = options.frames, output = options.output,
    split = split, ca_correction = options.ca_correction ~= false, style = style,
    relative = options.relative and true or false, work_folder = work,
  }, Job)
  job.names = { list = "frames.txt", progress = "progress.txt", cancel = "cancel",
                status = "status.txt", log = "log.txt", exit = "exit-code.txt" }
  job.paths = {}
  for key, name in pairs(job.names) do job.paths[key] = join(work, name, separator) end
  for _, line in ipairs(options.frames) do
    if string.find(line, "[\r\n]") then return nil, "a frame path holds a line break: " .. line end
  end
  for _, key in ipairs({ "progress", "cancel", "status", "exit" }) do os.remove(job.paths[key]) end
  local ok, err = write_file(job.paths.list, table.concat(options.frames, "\n") .. "\n")
  if not ok then return nil, err end
  return job
end

--- The program's arguments (without the program itself).
function Job:arguments()
  local function side(key) return self.relative and self.names[key] or self.paths[key] end
  local argv = { "--input-list", side("list"), "-o", self.output }
  if self.split > 1 then
    argv[#argv + 1] = "--split"
    argv[#argv + 1] = tostring(self.split)
  end
  argv[#argv + 1] = self.ca_correction and "--ca-correction" or "--no-ca-correction"
  for _, key in ipairs({ "progress", "cancel", "status" }) do
    argv[#argv + 1] = "--" .. key .. "-file"
    argv[#argv + 1] = side(key)
  end
  argv[#argv + 1] = "--quiet"
  return argv
end

--- The command line that runs zelvatrin in the foreground, its console output going to the
--- log file; or nil and an error.
function Job:command()
  local argv = self:arguments()
  table.insert(argv, 1, self.program)
  local line, err = quote.join(self.style, argv)
  if not line then return nil, err end
  if self.style == "sh" then
    return line .. " > " .. quote.sh(self.paths.log) .. " 2>&1"
  end
  local log = self.relative and self.names.log or self.paths.log
  line = line .. " > " .. assert(quote.cmd(log)) .. " 2>&1"
  if self.relative then
    local folder, folder_err = quote.cmd(self.work_folder)
    if not folder then return nil, folder_err end
    line = "cd /d " .. folder .. " && " .. line
  end
  -- cmd /c takes off one outer pair of quotes.
  return '"' .. line .. '"'
end

--- (sh) The command that starts zelvatrin in the background and returns at once; the exit
--- code lands in the exit-code file when the run is over.
function Job:background_command()
  if self.style ~= "sh" then return nil, "background start is only built for sh" end
  local line, err = self:command()
  if not line then return nil, err end
  local exit_file = quote.sh(self.paths.exit)
  local partial = quote.sh(self.paths.exit .. ".tmp")
  return "( " .. line .. "; echo $? > " .. partial .. "; mv " .. partial .. " " .. exit_file
    .. " ) < /dev/null > /dev/null 2>&1 &"
end

--- The exit code once a background run is over, else nil.
function Job:exit_code()
  local text = read_file(self.paths.exit)
  return text and tonumber(string.match(text, "^(%d+)")) or nil
end

--- The latest complete progress record: percent, job, total; nil before the first.
function Job:progress()
  return status.parse_progress(read_file(self.paths.progress))
end

--- Asks the run to stop: creates the cancel file, which zelvatrin looks for on every
--- progress report of the engine.
function Job:cancel()
  self.cancel_requested = true
  return write_file(self.paths.cancel, "cancel\n")
end

--- The outcome: the parsed status ({code, token, summary, outputs, message}) with
--- `english` (a sentence) and `details` (the program's error lines), or nil and an error.
function Job:result(exit_code)
  local report, err = status.parse_status(read_file(self.paths.status))
  if not report then
    local lines = status.error_lines(read_file(self.paths.log))
    if exit_code then err = err .. " (exit code " .. exit_code .. ")" end
    -- 127 and 9009: what sh and cmd.exe answer when there is no such program.
    if exit_code == 127 or exit_code == 9009 then err = err .. ": no program at " .. self.program end
    if #lines > 0 then err = err .. ": " .. table.concat(lines, " ") end
    return nil, err
  end
  -- Some hosts hand back the raw wait status (the code times 256).
  if exit_code and exit_code ~= report.code and exit_code ~= report.code * 256 then
    return nil, "zelvatrin exited with " .. exit_code .. " but reported " .. report.code
  end
  report.english = status.english(report.token)
  report.details = status.error_lines(read_file(self.paths.log))
  return report
end

--- The text a user is shown for a result that is not OK: English, then the program's
--- message (mostly Chinese) and its console error lines.
function M.describe(report)
  local parts = { report.english }
  if report.message and report.message ~= "" then parts[#parts + 1] = report.message end
  for _, line in ipairs(report.details or {}) do parts[#parts + 1] = line end
  return table.concat(parts, "\n\n")
end

--- Removes the run's files from the work folder (not the folder itself).
function Job:cleanup()
  for key, path in pairs(self.paths) do os.remove(path) end
  os.remove(self.paths.exit .. ".tmp")
end

M.Job = Job
return M
