-- Prints the cmd.exe command line the Lightroom plug-in hands to LrTasks.execute for one
-- run, after writing that run's input list: the Windows lane runs it under Wine's cmd.exe.
-- usage: lua5.1 lightroom_command.lua <plugins/common> <work folder, local path>
--        <work folder, Windows path> <frame, Windows path>...
local common, local_work, windows_work = arg[1], arg[2], arg[3]
package.path = common .. "/?.lua;" .. package.path
local job_module = require "zelvatrin_job"
local frames = {}
for i = 4, #arg do frames[#frames + 1] = arg[i] end
-- The files are written through the local path; the command names the Windows one.
local job = assert(job_module.prepare({ program = "..\\..\\zelvatrin.exe", frames = frames,
  output = "merged.dng", work_folder = local_work .. "/", style = "cmd", relative = true }))
job.work_folder = windows_work
io.write(assert(job:command()), "\n")
