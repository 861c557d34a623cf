<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Installation</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Installation in progress, please wait...</source>
        <translation>安装中，请稍候...</translation>
    </message>
    <message>
        <source>The installation could not be started.</source>
        <translation>无法开始安装。</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>Waiting for another program that is using the package system (%1, process %2) to finish...</source>
        <translation>另一个程序（%1，进程 %2）正在使用软件包系统，正在等待它完成...</translation>
    </message>
    <message>
        <source>Waiting for another program that is using the package system to finish...</source>
        <translation>另一个程序正在使用软件包系统，正在等待它完成...</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>install succeed!</source>
        <translation>安装成功！</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>install failed!</source>
        <translation>安装失败！</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The package file %1 cannot be read.</source>
        <translation>无法读取安装包文件 %1。</translation>
    </message>
    <message>
        <source>The package has %1 bytes; the update server announced %2.</source>
        <translation>安装包大小为 %1 字节，更新服务器公布的是 %2 字节。</translation>
    </message>
    <message>
        <source>The package&apos;s MD5 checksum %1 is not the announced %2.</source>
        <translation>安装包的 MD5 校验值 %1 与公布的 %2 不符。</translation>
    </message>
    <message>
        <source>The file is not a Debian package.</source>
        <translation>该文件不是 Debian 安装包。</translation>
    </message>
    <message>
        <source>The package is &quot;%1&quot;, not %2.</source>
        <translation>该安装包是“%1”，不是 %2。</translation>
    </message>
    <message>
        <source>The package has version %1; the update server announced %2.</source>
        <translation>安装包版本为 %1，更新服务器公布的是 %2。</translation>
    </message>
    <message>
        <source>The install step refused its arguments.</source>
        <translation>安装步骤拒绝了所给参数。</translation>
    </message>
    <message>
        <source>The install step cannot read the package file.</source>
        <translation>安装步骤无法读取安装包文件。</translation>
    </message>
    <message>
        <source>The install step cannot make its own copy of the package (is the disk full?).</source>
        <translation>安装步骤无法复制安装包（磁盘是否已满？）。</translation>
    </message>
    <message>
        <source>The package file changed after it was checked; nothing was installed.</source>
        <translation>安装包文件在检查之后被更改，未安装任何内容。</translation>
    </message>
    <message>
        <source>The install step found the package is not the checked one; nothing was installed.</source>
        <translation>安装步骤发现安装包不是已检查的那个，未安装任何内容。</translation>
    </message>
    <message>
        <source>The package tool apt-get could not be run to its end.</source>
        <translation>软件包工具 apt-get 未能运行完毕。</translation>
    </message>
    <message>
        <source>The package tool apt-get ended without installing version %1.</source>
        <translation>软件包工具 apt-get 已结束，但未安装版本 %1。</translation>
    </message>
    <message>
        <source>The administrator password was not given.</source>
        <translation>未输入管理员密码。</translation>
    </message>
    <message>
        <source>Administrator rights were not granted, or the install step is missing.</source>
        <translation>未获得管理员权限，或缺少安装步骤程序。</translation>
    </message>
    <message>
        <source>The package tool apt-get ended with exit status %1.</source>
        <translation>软件包工具 apt-get 以退出状态 %1 结束。</translation>
    </message>
    <message>
        <source>The install step ended with exit status %1.</source>
        <translation>安装步骤以退出状态 %1 结束。</translation>
    </message>
    <message>
        <source>The privilege agent pkexec cannot be started.</source>
        <translation>无法启动权限代理 pkexec。</translation>
    </message>
    <message>
        <source>The install step was ended before it finished.</source>
        <translation>安装步骤在完成之前被终止。</translation>
    </message>
    <message>
        <source>The files of version %1 are installed, but the package is not configured. Once the cause is mended, &quot;sudo dpkg --configure -a&quot; finishes the installation (or &quot;sudo apt-get -f install&quot; when packages it needs are missing).</source>
        <translation>版本 %1 的文件已安装，但软件包尚未配置。排除上述原因后，运行“sudo dpkg --configure -a”即可完成安装（缺少所需的软件包时运行“sudo apt-get -f install”）。</translation>
    </message>
    <message>
        <source>Version %1 is only partly unpacked; install the update again to repair it.</source>
        <translation>版本 %1 只解包了一部分；请重新安装此更新以修复。</translation>
    </message>
    <message>
        <source>The package system lists version %1 as installed.</source>
        <translation>软件包系统中登记为已安装的版本是 %1。</translation>
    </message>
    <message>
        <source>Version %1 remains installed; nothing of the new version was installed.</source>
        <translation>仍安装着版本 %1；新版本的任何内容都未安装。</translation>
    </message>
    <message>
        <source>The install step&apos;s report could not be read (the log keeps it as it came); the step ended with exit status %1.</source>
        <translation>无法读取安装步骤的报告（日志中按原样保留了它）；安装步骤以退出状态 %1 结束。</translation>
    </message>
    <message>
        <source>The package is not installed.</source>
        <translation>该软件包未安装。</translation>
    </message>
    <message>
        <source>The package system reports the package as &quot;%1&quot;, version %2.</source>
        <translation>软件包系统报告该软件包的状态为“%1”，版本 %2。</translation>
    </message>
    <message>
        <source>No authentication agent is running in this session, so nobody could be asked for the administrator password. Start the update again in a desktop session that runs one (a polkit authentication agent, which most desktops start at login).</source>
        <translation>本会话中没有运行身份验证代理，因此无法询问管理员密码。请在运行身份验证代理的桌面会话中重新开始更新（polkit 身份验证代理，大多数桌面会在登录时启动它）。</translation>
    </message>
    <message>
        <source>Administrator rights were refused (a wrong password, or this user may not install software).</source>
        <translation>管理员权限被拒绝（密码错误，或此用户无权安装软件）。</translation>
    </message>
    <message>
        <source>The install step %1 is missing or cannot be run.</source>
        <translation>安装步骤程序 %1 缺失或无法运行。</translation>
    </message>
    <message>
        <source>pkexec said: %1</source>
        <translation>pkexec 提示：%1</translation>
    </message>
    <message>
        <source>The package %1 is on hold (apt-mark hold), so it is left as it is; nothing was installed. &quot;sudo apt-mark unhold %1&quot; releases the hold.</source>
        <translation>软件包 %1 已设为保留（apt-mark hold），因此保持不变，未安装任何内容。执行“sudo apt-mark unhold %1”可取消保留。</translation>
    </message>
    <message>
        <source>Another program (%1, process %2) was using the package system during the whole wait of %3 minutes, so nothing was installed. Trying again later, once it has finished, may work.</source>
        <translation>另一个程序（%1，进程 %2）在整个 %3 分钟的等待期间一直在使用软件包系统，因此未安装任何内容。请等它完成后再试一次。</translation>
    </message>
    <message>
        <source>Another program was using the package system during the whole wait of %1 minutes, so nothing was installed. Trying again later, once it has finished, may work.</source>
        <translation>另一个程序在整个 %1 分钟的等待期间一直在使用软件包系统，因此未安装任何内容。请等它完成后再试一次。</translation>
    </message>
    <message>
        <source>apt-get said: %1</source>
        <translation>apt-get 提示：%1</translation>
    </message>
    <message>
        <source>dpkg said: %1</source>
        <translation>dpkg 提示：%1</translation>
    </message>
    <message>
        <source>The package&apos;s script said: %1</source>
        <translation>软件包的脚本提示：%1</translation>
    </message>
</context>
</TS>
