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
        <source>The package tool apt-get could not be run.</source>
        <translation>无法运行软件包工具 apt-get。</translation>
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
</context>
</TS>
